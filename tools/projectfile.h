// The project file: pack's options in a TOML file (sfxtool pack --config
// FILE), and the commented starting file that sfxtool init writes. The keys
// are pack's long option names; kProjectKeys is the schema, stated once.
#pragma once
#include <string>
#include <vector>

#include "tools/cli.h"

struct ProjectKey {
  enum Kind { kText, kPath, kPaths, kPatterns, kFlag, kNumber, kTime, kPassSource };
  const char *key;     // as written in the file
  const char *option;  // the pack option it stands for; nullptr: FILE arguments
  Kind kind;
  const char *example; // the starting file's line, commented out when it starts with '#'
  const char *help;
};
extern const std::vector<ProjectKey> kProjectKeys;

// Reads the project file at path into args: its options come before the
// command line's, so that a single-valued option on the command line wins
// and lists (files, exclude, zlib, lzma, text) add to the file's. Relative
// paths are taken from the file's folder. An unknown key, a value of the
// wrong type and a passphrase written in the file are errors naming the line.
bool ApplyProjectFile(const std::string &path, Args *args, std::string *error);

// The starting file, every key explained.
std::string StartingProjectFile();
