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

#include "archive/datasource.h"

// Wraps a source and counts what is read through it: a test's view of the
// reads that a check makes.
class CountingSource : public DataSource {
 public:
  explicit CountingSource(DataSource &base) : base_(base) {}
  int ReadAt(uint64_t position, void *buffer, uint32_t length) override {
    ++reads;
    bytes += length;
    return base_.ReadAt(position, buffer, length);
  }
  uint32_t Size() override { return base_.Size(); }
  uint64_t reads = 0, bytes = 0;

 private:
  DataSource &base_;
};
