/*
 * Provides the tool's file operations on POSIX. They cover checked reads of regular files,
 * resolving an output through symbolic links, refusing an output that is also an input, replacing
 * a file through a temporary beside it, nameless scratch files, and small wrappers for stat,
 * listing, permissions and renames. Every input is opened through OpenInput, which checks the file
 * kind before and after open and enforces the size limit. Every output goes to a temporary in the
 * resolved target's folder and is renamed over the target only by Commit, so a failed or abandoned
 * write leaves the target as it was.
 */
#include "tools/fileio.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "tools/interrupt.h"

namespace {

// Used only once the mode is known not to be a regular file; links and any other kinds get the
// generic wording.
std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Opens path for reading once it is known to be a regular file; the kind is
// checked by name first (so that a device is not even opened) and again on
// the open descriptor (so that nothing swapped in between is read).
int OpenInput(const std::string &path, uint64_t maxSize, uint64_t *size, std::string *error) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    *error = path + ": cannot be opened: " + strerror(errno);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = path + ": is " + KindOf(st.st_mode) + ", not a regular file";
    return -1;
  }
  // O_NONBLOCK keeps the open from hanging if a FIFO replaced the file after the stat; it is
  // cleared again once fstat confirms a regular file.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *error = path + ": cannot be opened: " + strerror(errno);
    return -1;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = path + ": is " + KindOf(st.st_mode) + ", not a regular file";
    close(fd);
    return -1;
  }
  if (RefuseTooLarge(path, uint64_t(st.st_size), maxSize, error)) {
    close(fd);
    return -1;
  }
  // Restores blocking reads; if F_GETFL fails, the flags are left as they are.
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  *size = uint64_t(st.st_size);
  return fd;
}

// Identity by device and inode, so two spellings of one file compare equal.
bool Same(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// "a/b.exe" gives "a", "/b.exe" gives "/", and "b.exe" gives ".".
std::string FolderOf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// Runs every check of OpenInput and then closes the file without reading; size is optional.
bool CheckInputFile(const std::string &path, uint64_t maxSize, uint64_t *size, std::string *error) {
  uint64_t ignored = 0;
  int fd = OpenInput(path, maxSize, size ? size : &ignored, error);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Reserves the size fstat reported, then reads in 64 KiB chunks until read returns 0. The limit is
// checked again on the bytes actually read, since the size from fstat may be out of date.
bool ReadWholeFile(const std::string &path, std::vector<uint8_t> *data, std::string *error, uint64_t maxSize) {
  uint64_t size = 0;
  int fd = OpenInput(path, maxSize, &size, error);
  if (fd < 0) return false;
  data->clear();
  data->reserve(size_t(size));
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
    if (RefuseTooLarge(path, data->size(), maxSize, error)) {  // grew while being read
      close(fd);
      return false;
    }
  }
  close(fd);
  return true;
}

// A path that does not exist is a new file and is returned as given. A link is resolved with
// realpath, so the file it leads to is replaced and the link stays. A link whose target cannot be
// resolved fails. Anything that exists but is not a regular file is refused.
bool OutputTarget(const std::string &path, std::string *target, std::string *error) {
  struct stat st;
  *target = path;
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    *error = path + ": " + strerror(errno);
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) {
      *error = path + ": a symbolic link that leads nowhere (" + strerror(errno) + "); name the file itself";
      return false;
    }
    *target = resolved;
    if (stat(resolved, &st) != 0) return true;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = path + ": exists and is " + KindOf(st.st_mode) + "; only a regular file is replaced";
    return false;
  }
  return true;
}

// Inputs that cannot be stat'ed are skipped. An input folder that is the output's own folder is
// refused, since the output would be packed from it. An existing output with the same device and
// inode as an input is refused.
bool OutputIsNoInput(const std::string &output, const std::vector<std::string> &inputs, std::string *error) {
  std::string target;
  if (!OutputTarget(output, &target, error)) return false;
  struct stat out, folder, in;
  bool exists = stat(target.c_str(), &out) == 0;
  bool folderKnown = stat(FolderOf(target).c_str(), &folder) == 0;
  for (const std::string &input : inputs) {
    if (stat(input.c_str(), &in) != 0) continue;  // reported when it is read
    if (S_ISDIR(in.st_mode) && folderKnown && Same(in, folder)) {
      *error = output + ": is inside the input folder " + input + ", whose files are packed; write it elsewhere";
      return false;
    }
    if (exists && Same(in, out)) {
      *error = output + ": is also an input (" + input + "); refusing to replace it";
      return false;
    }
  }
  return true;
}

namespace {

// umask can only be read by setting it, so it is set to 0 and restored at once.
mode_t Umask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

// With umask 022, files get 0644 and folders get 0755.
mode_t DefaultFileMode() { return 0666 & ~Umask(); }
mode_t DefaultFolderMode() { return 0777 & ~Umask(); }

// mkstemp and mkdtemp fill in the XXXXXX; staying in the target's folder keeps the final rename
// within one file system. "out/app" gives "out/.sfxtool-XXXXXX".
std::string TemporaryBeside(const std::string &path) {
  std::string folder = FolderOf(path);
  return (folder == "/" ? "" : folder) + "/.sfxtool-XXXXXX";
}

namespace {

// Loops until every byte is written and retries on EINTR; a zero-byte write counts as EIO so the
// loop cannot spin.
bool WriteAll(int fd, const uint8_t *data, size_t size, int *err) {
  for (size_t done = 0; done < size;) {
    ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *err = n < 0 ? errno : EIO;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

// One read, retried only on EINTR; *got of 0 means end of file.
bool ReadSome(int fd, uint8_t *dst, size_t size, size_t *got, int *err) {
  for (;;) {
    ssize_t n = read(fd, dst, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *err = errno;
      return false;
    }
    *got = size_t(n);
    return true;
  }
}

class FdSource : public ByteSource {
 public:
  FdSource(int fd, const std::string &path) : fd_(fd), path_(path) {}
  ~FdSource() override { close(fd_); }
  bool Read(uint8_t *dst, size_t size, size_t *got, std::string *error) override {
    int err = 0;
    if (ReadSome(fd_, dst, size, got, &err)) return true;
    *error = path_ + ": " + strerror(err);
    return false;
  }

 private:
  int fd_;
  std::string path_;
};

// Owns the temporary: destroying it without a successful Commit closes and unlinks the file, and
// watch_ lets an interruption remove it too.
class AtomicOutput : public OutputFile {
 public:
  AtomicOutput(int fd, const std::string &temp, const std::string &target, const std::string &path, int watch)
      : fd_(fd), temp_(temp), target_(target), path_(path), watch_(watch) {}
  ~AtomicOutput() override {
    if (fd_ >= 0) close(fd_);
    if (!committed_) unlink(temp_.c_str());
    ForgetTemporaryFile(watch_);
  }
  bool Write(const uint8_t *src, size_t size, std::string *error) override {
    int err = 0;
    if (WriteAll(fd_, src, size, &err)) {
      written_ += size;
      return true;
    }
    *error = path_ + ": " + strerror(err);
    return false;
  }
  // fsync comes before rename so the data is on disk before the name points at it. The first error
  // among fsync, close and rename is reported. fd_ becomes -1 so the destructor does not close it
  // twice, and a failed Commit still leaves the temporary to be unlinked.
  bool Commit(std::string *error) override {
    int err = fsync(fd_) == 0 ? 0 : errno;
    if (close(fd_) != 0 && !err) err = errno;
    fd_ = -1;
    if (!err && rename(temp_.c_str(), target_.c_str()) != 0) err = errno;
    if (err) {
      *error = path_ + ": " + strerror(err);
      return false;
    }
    committed_ = true;
    return true;
  }

 private:
  int fd_;
  std::string temp_, target_, path_;
  int watch_;  // until it is renamed or removed, an interruption removes it
  bool committed_ = false;
};

// Errors name the file the scratch file sits beside, since the scratch file itself has no name.
class FdScratch : public ScratchFile {
 public:
  FdScratch(int fd, const std::string &path) : fd_(fd), path_(path) {}
  ~FdScratch() override { close(fd_); }
  bool Write(const uint8_t *src, size_t size, std::string *error) override {
    int err = 0;
    return WriteAll(fd_, src, size, &err) || Failed(err, error);
  }
  bool Rewind(std::string *error) override { return lseek(fd_, 0, SEEK_SET) == 0 || Failed(errno, error); }
  bool Read(uint8_t *dst, size_t size, size_t *got, std::string *error) override {
    int err = 0;
    return ReadSome(fd_, dst, size, got, &err) || Failed(err, error);
  }

 private:
  bool Failed(int err, std::string *error) {
    *error = path_ + ": a scratch file beside it: " + strerror(err);
    return false;
  }
  int fd_;
  std::string path_;
};

}  // namespace

std::unique_ptr<ByteSource> OpenInputStream(const std::string &path, uint64_t maxSize, uint64_t *size,
                                            std::string *error) {
  int fd = OpenInput(path, maxSize, size, error);
  if (fd < 0) return nullptr;
  return std::unique_ptr<ByteSource>(new FdSource(fd, path));
}

// The AtomicOutput is created before fchmod so that a failing fchmod still deletes the temporary
// through its destructor.
std::unique_ptr<OutputFile> CreateOutputFile(const std::string &path, mode_t mode, std::string *error) {
  std::string target;
  if (!OutputTarget(path, &target, error)) return nullptr;
  std::string temp = TemporaryBeside(target);
  int watch;
  int fd = MakeWatchedTemporary(&temp, &watch);
  if (fd < 0) {
    *error = path + ": cannot create a temporary file in its folder: " + strerror(errno);
    return nullptr;
  }
  std::unique_ptr<OutputFile> file(new AtomicOutput(fd, temp, target, path, watch));
  if (fchmod(fd, mode) != 0) {
    *error = path + ": " + strerror(errno);
    return nullptr;
  }
  return file;
}

// Resolves links first, so the scratch file lands in the real target's folder.
std::unique_ptr<ScratchFile> MakeScratchBeside(const std::string &path, std::string *error) {
  std::string target, temp;
  if (!OutputTarget(path, &target, error)) return nullptr;
  temp = TemporaryBeside(target);
  int fd = mkstemp(&temp[0]);
  if (fd < 0) {
    *error = path + ": cannot create a scratch file in its folder: " + strerror(errno);
    return nullptr;
  }
  // Nameless from here on: nothing is left behind whatever ends the process.
  unlink(temp.c_str());
  return std::unique_ptr<ScratchFile>(new FdScratch(fd, path));
}

// A path that is missing (ENOENT or ENOTDIR) is not an error: the result is true with facts left
// default-constructed, so callers must test facts.kind. The mode keeps the permission bits and the
// setuid, setgid and sticky bits.
bool StatPath(const std::string &path, bool followLinks, FileFacts *facts, std::string *error) {
  struct stat st;
  *facts = FileFacts();
  if ((followLinks ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return true;
    *error = path + ": " + strerror(errno);
    return false;
  }
  facts->kind = S_ISREG(st.st_mode) ? kFileRegular : S_ISDIR(st.st_mode) ? kFileFolder
              : S_ISLNK(st.st_mode) ? kFileLink : kFileOther;
  facts->size = uint64_t(st.st_size);
  facts->modified = int64_t(st.st_mtime);
  facts->mode = st.st_mode & 07777;
  facts->device = uint64_t(st.st_dev);
  facts->inode = uint64_t(st.st_ino);
  return true;
}

// Leaves out "." and "..", and sorts by byte order so the listing does not depend on the file
// system's order.
bool ListFolder(const std::string &folder, std::vector<std::string> *names, std::string *error) {
  DIR *dir = opendir(folder.c_str());
  if (!dir) {
    *error = folder + ": " + strerror(errno);
    return false;
  }
  names->clear();
  while (struct dirent *item = readdir(dir)) {
    std::string name = item->d_name;
    if (name != "." && name != "..") names->push_back(name);
  }
  closedir(dir);
  std::sort(names->begin(), names->end());
  return true;
}

// Returns the path unchanged when it cannot be resolved.
std::string RealPath(const std::string &path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

// Creates a uniquely named folder in the same folder as path and returns its name in *made.
bool MakeFolderBeside(const std::string &path, std::string *made, std::string *error) {
  std::string name = TemporaryBeside(path);
  if (!mkdtemp(&name[0])) {
    *error = path + ": cannot create a folder beside it: " + strerror(errno);
    return false;
  }
  *made = name;
  return true;
}

bool SetPermissions(const std::string &path, mode_t mode, std::string *error) {
  if (chmod(path.c_str(), mode) == 0) return true;
  *error = strerror(errno);
  return false;
}

bool UnlinkFile(const std::string &path) { return unlink(path.c_str()) == 0; }

bool RemoveEmptyFolder(const std::string &path, std::string *error) {
  if (rmdir(path.c_str()) == 0) return true;
  if (error) *error = strerror(errno);
  return false;
}

bool RenameOver(const std::string &from, const std::string &to, std::string *error) {
  if (rename(from.c_str(), to.c_str()) == 0) return true;
  *error = strerror(errno);
  return false;
}

// Linux only: readlink does not add a terminator, so its returned length is used and one byte is
// kept spare; the result is "" on failure.
std::string ProgramPath() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

// Only '/' counts here, so "\\" stays part of a name.
bool IsPathSeparator(char c) { return c == '/'; }
