// Files for the archive tests: paths in the form of the platform under test
// (the Windows build runs under Wine and sees the build tree as drive Z:).
#pragma once
#include <stdint.h>
#include <string>
#include <vector>
#include "common/wide.h"

typedef std::vector<uint8_t> Bytes;

// Path of name inside this tree's test folder (scratch files, fixtures).
std::string TestPath(const std::string &name);
WString Wide(const std::string &ascii);

Bytes ReadAll(const std::string &path);
void WriteAll(const std::string &path, const Bytes &bytes);
Bytes ToBytes(const std::string &text);
Bytes Concat(std::initializer_list<Bytes> parts);
