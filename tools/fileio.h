// File reads and all-or-nothing writes for the tool (host only), with the
// checks that keep the tool from hanging on, or destroying, what it is given.
#pragma once
#include <stdint.h>
#include <sys/types.h>
#include <string>
#include <vector>

#include "archive/format.h"

// Checks path as an input without blocking on it (open() of a FIFO waits for
// a writer, a device may never end): it must be a regular file that can be
// opened for reading and holds at most maxSize bytes. *size (if given)
// receives its size. Every refusal names path and the reason.
bool CheckInputFile(const std::string &path, uint64_t maxSize, uint64_t *size, std::string *error);
// Reads a file that passes CheckInputFile, refused by its size before any read.
bool ReadWholeFile(const std::string &path, std::vector<uint8_t> *data, std::string *error,
                   uint64_t maxSize = kMaxFileSize);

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
// mode: permissions.
bool WriteFileAtomically(const std::string &path, const std::vector<uint8_t> &data, mode_t mode,
                         std::string *error);
// Permissions for a new file, and for a new folder, under the process's umask.
mode_t DefaultFileMode();
mode_t DefaultFolderMode();
// A temporary name in path's folder that fits whatever path's length:
// "FOLDER/.sfxtool-XXXXXX", for mkstemp and mkdtemp.
std::string TemporaryBeside(const std::string &path);
