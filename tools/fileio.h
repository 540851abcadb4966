// The tool's file calls, with the checks that keep it from hanging on, or
// destroying, what it is given. Paths are UTF-8 on both platforms:
// fileio.cpp makes the POSIX calls, fileio_win.cpp the wide-character Win32
// ones, so that the commands are one code path.
#pragma once
#include <stdint.h>
#include <sys/types.h>
#include <string>
#include <vector>

#include "archive/format.h"
#include "writer/bytestream.h"

// Checks path as an input without blocking on it (open() of a FIFO waits for
// a writer, a device may never end): it must be a regular file that can be
// opened for reading and holds at most maxSize bytes. *size (if given)
// receives its size. Every refusal names path and the reason.
bool CheckInputFile(const std::string &path, uint64_t maxSize, uint64_t *size, std::string *error);
// Reads a file that passes CheckInputFile, refused by its size before any read.
bool ReadWholeFile(const std::string &path, std::vector<uint8_t> *data, std::string *error,
                   uint64_t maxSize = kMaxFileSize);

// A file that passes CheckInputFile, to be read in pieces; *size as opened.
std::unique_ptr<ByteSource> OpenInputStream(const std::string &path, uint64_t maxSize, uint64_t *size,
                                            std::string *error);

// A new file written through a temporary file beside OutputTarget(path):
// Commit renames it over the target, so that the target holds either its
// old content or all of the new; dropped without Commit, it leaves nothing.
class OutputFile : public ByteSink {
 public:
  virtual bool Commit(std::string *error) = 0;
  uint64_t Written() const { return written_; }

 protected:
  uint64_t written_ = 0;
};
// mode as for WriteFileAtomically. Null with *error set when the temporary
// file cannot be made: the check that the output's folder takes a file.
std::unique_ptr<OutputFile> CreateOutputFile(const std::string &path, mode_t mode, std::string *error);
// Whether the folder that would hold path exists (a dry run's check, which
// creates nothing).
bool OutputFolderExists(const std::string &path, std::string *error);
// A scratch file in path's folder that no other name reaches and that is
// gone once closed.
std::unique_ptr<ScratchFile> MakeScratchBeside(const std::string &path, std::string *error);

// Where a write to path lands: path itself, or the file a symbolic link at
// path leads to. Refuses a dangling link and an existing file that is not a
// regular file (a device or FIFO is never replaced).
bool OutputTarget(const std::string &path, std::string *target, std::string *error);
// Refuses an output that is one of inputs (files, or folders whose files are
// read; an output inside such a folder would be read on the next run).
// Compared by device and inode, so links and other spellings are caught.
bool OutputIsNoInput(const std::string &output, const std::vector<std::string> &inputs, std::string *error);

// Writes to a temporary file beside path and renames it over OutputTarget
// (path), so that it holds either its old content or all of the new.
// mode: permissions (on Windows only "readable by others or not": without
// group and other bits the file gets a DACL for its owner alone).
bool WriteFileAtomically(const std::string &path, const std::vector<uint8_t> &data, mode_t mode,
                         std::string *error);
// Permissions for a new file, and for a new folder, under the process's umask.
mode_t DefaultFileMode();
mode_t DefaultFolderMode();
// A temporary name in path's folder that fits whatever path's length:
// "FOLDER/.sfxtool-XXXXXX", for mkstemp and mkdtemp.
std::string TemporaryBeside(const std::string &path);

enum FileKind { kFileMissing, kFileRegular, kFileFolder, kFileLink, kFileOther };

struct FileFacts {
  FileKind kind = kFileMissing;
  uint64_t size = 0;
  int64_t modified = 0;  // seconds since 1970
  mode_t mode = 0;       // permission bits
  // Together name one file on the machine (st_dev and st_ino; on Windows
  // the volume serial number and the file index).
  uint64_t device = 0, inode = 0;
};

// What is at path. followLinks false describes a symbolic link itself
// (kFileLink). A missing path is not an error: kind kFileMissing.
bool StatPath(const std::string &path, bool followLinks, FileFacts *facts, std::string *error);
// The names in folder, without "." and "..", in byte order.
bool ListFolder(const std::string &folder, std::vector<std::string> *names, std::string *error);
// The absolute path with links resolved, or path itself when that fails.
std::string RealPath(const std::string &path);
// A new empty folder in path's folder, named as TemporaryBeside says.
bool MakeFolderBeside(const std::string &path, std::string *made, std::string *error);
bool SetPermissions(const std::string &path, mode_t mode, std::string *error);  // none on Windows
bool UnlinkFile(const std::string &path);
bool RemoveEmptyFolder(const std::string &path, std::string *error = nullptr);
// Renames from to to, replacing a file (or an empty folder on POSIX) at to.
// SetPermissions, RemoveEmptyFolder and RenameOver give the reason alone.
bool RenameOver(const std::string &from, const std::string &to, std::string *error);

// The running program's own file, or "" when it cannot be told.
std::string ProgramPath();

// True for a path separator: '/' on both, and '\\' too on Windows.
bool IsPathSeparator(char c);
// The last component of path.
std::string PathBaseName(const std::string &path);
// True, with the message in *error, when size is above maxSize.
bool RefuseTooLarge(const std::string &path, uint64_t size, uint64_t maxSize, std::string *error);
