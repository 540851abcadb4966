// What goes into an installer from pack's FILE, FOLDER and PATTERN
// arguments, --exclude, --follow-symlinks and the per-file packers.
#pragma once
#include <string>
#include <vector>

#include "tools/cli.h"

struct Input {
  std::string path;
  std::string real;  // resolved, to match a file given twice
  int store;         // kPackerZlib, kPackerLzma or kStoreText
};

// A FOLDER stands for its files (FOLDER/*): hidden ones (a leading dot) go
// in only when named or matched by a pattern that starts with a dot. A
// pattern's matches and a folder's files must be regular files: a
// sub-folder is refused (the stub's workspace is flat) unless excluded, and
// a symbolic link whose target lies outside the folder unless
// --follow-symlinks. A file named on its own goes in as it is.
bool CollectInputs(const Args &args, int defaultPacker, std::vector<Input> *inputs, std::string *error);
