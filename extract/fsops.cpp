/*
 * Sets a file's access and modification times to one value, and deletes a file. On Windows this
 * uses the C runtime's wide calls; elsewhere it uses POSIX calls on the path converted by
 * HostPath.
 */
#include "extract/fsops.h"

#ifdef _WIN32
#include <io.h>
#include <stdio.h>
#include <sys/utime.h>

bool SetFileTimes(const WChar *path, int64_t time) {
  __utimbuf64 times;
  times.actime = time;
  times.modtime = time;
  return _wutime64(path, &times) == 0;
}

// The result is ignored, so a file that cannot be removed simply stays.
void RemoveFile(const WChar *path) { _wremove(path); }
#else
#include <unistd.h>
#include <utime.h>

#include "common/utf8.h"

bool SetFileTimes(const WChar *path, int64_t time) {
  struct utimbuf times;
  times.actime = static_cast<time_t>(time);
  times.modtime = static_cast<time_t>(time);
  return utime(HostPath(path).c_str(), &times) == 0;
}

void RemoveFile(const WChar *path) { unlink(HostPath(path).c_str()); }
#endif
