// Opening an installer the way the stub does, with the keys of the command
// line in place of the stub's own.
#pragma once
#include <string>

#include "archive/sfxarchive.h"
#include "tools/keyring.h"

// What an OpenArchive status means, for messages.
std::string DescribeOpenStatus(int status);
// Opens path into archive with the keys of table (InitArchive first). Returns
// OpenArchive's status; the caller destroys the archive in every case.
int OpenInstaller(const std::string &path, const KeyTable &table, CSfxArchive &archive);
