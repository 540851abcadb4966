// Whole-file reads and all-or-nothing writes for the tool (host only).
#pragma once
#include <stdint.h>
#include <sys/types.h>
#include <string>
#include <vector>

bool ReadWholeFile(const std::string &path, std::vector<uint8_t> *data, std::string *error);
// Writes to a temporary file beside path and renames it over path, so that
// path holds either its old content or all of the new. mode: permissions.
bool WriteFileAtomically(const std::string &path, const std::vector<uint8_t> &data, mode_t mode,
                         std::string *error);
// Permissions for a new file under the process's umask.
mode_t DefaultFileMode();
