// What the tool accepts as an entry name: a bare Windows file name that the
// stub can create in its workspace and that no other entry shares.
#pragma once
#include <string>

// Why name (8-bit text as stored) cannot be an entry name, or nullptr.
const char *EntryNameProblem(const std::string &name);
// Names equal under Windows' case folding of A to Z.
bool SameEntryName(const std::string &a, const std::string &b);
