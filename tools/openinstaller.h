// Opening an installer the way the stub inside does: its rules (options),
// and its keys or those of the command line.
#pragma once
#include <string>

#include "archive/sfxarchive.h"
#include "tools/keyring.h"
#include "tools/progress.h"

// What an OpenArchive status means, for messages.
std::string DescribeOpenStatus(int status);
// Opens path into archive with the keys and options of table (InitArchive
// first), showing the signature check on progress when given. Returns
// OpenArchive's status; the caller destroys the archive in every case.
int OpenInstaller(const std::string &path, const KeyTable &table, CSfxArchive &archive,
                  ProgressLine *progress = nullptr);
