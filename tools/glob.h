// File-name patterns with the shell's habits: "*" any run of characters,
// "?" one character, "[abc]", "[a-z]" and "[!abc]" one of a set; a leading
// dot is matched only by a dot written in the pattern. Case counts, on both
// platforms. Patterns name files in one folder: the stub's workspace is flat.
#pragma once
#include <string>

bool IsPattern(const std::string &text);
// "" when pattern is well formed, else why not.
std::string PatternProblem(const std::string &pattern);
bool GlobMatch(const std::string &pattern, const std::string &name);
