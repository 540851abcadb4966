#include "tools/fileio.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

bool ReadWholeFile(const std::string &path, std::vector<uint8_t> *data, std::string *error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    *error = path + ": " + strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = path + ": not a regular file";
    close(fd);
    return false;
  }
  data->clear();
  uint8_t buffer[1 << 16];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = path + ": " + strerror(errno);
      close(fd);
      return false;
    }
    data->insert(data->end(), buffer, buffer + n);
  }
  close(fd);
  return true;
}

mode_t DefaultFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

bool WriteFileAtomically(const std::string &path, const std::vector<uint8_t> &data, mode_t mode,
                         std::string *error) {
  std::string temp = path + ".tmp-XXXXXX";
  int fd = mkstemp(&temp[0]);
  if (fd < 0) {
    *error = path + ": cannot create a temporary file beside it: " + strerror(errno);
    return false;
  }
  int err = fchmod(fd, mode) == 0 ? 0 : errno;
  for (size_t done = 0; !err && done < data.size();) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) err = n < 0 ? errno : EIO;
    else done += size_t(n);
  }
  if (!err && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && !err) err = errno;
  if (!err && rename(temp.c_str(), path.c_str()) == 0) return true;
  if (!err) err = errno;
  *error = path + ": " + strerror(err);
  unlink(temp.c_str());
  return false;
}
