// The "/msi" table of docs/stub.md, row by row, against the driver's mapping.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/driver.h"

namespace {

struct Row {
  std::string from, to;
};

std::string Trim(const std::string &text) {
  // Strips spaces and backticks from both ends, so " `0x10` " becomes "0x10". A cell made only of
  // those characters becomes empty.
  size_t start = text.find_first_not_of(" `"), end = text.find_last_not_of(" `");
  return start == std::string::npos ? std::string() : text.substr(start, end - start + 1);
}

// The body rows of the table that follows the "### Under /msi" heading.
std::vector<Row> MsiTable() {
  std::ifstream in(SFX_SOURCE_DIR "/docs/stub.md");
  std::string line;
  bool inSection = false, inBody = false;
  std::vector<Row> rows;
  while (std::getline(in, line)) {
    // A heading ends the section once inside it; otherwise only the exact "### Under /msi" heading
    // opens it.
    if (line.rfind("#", 0) == 0) {
      if (inSection) break;
      inSection = line == "### Under /msi";
      continue;
    }
    // Any line that is not a table row ends the table once body rows have begun, and is skipped
    // before that.
    if (!inSection || line.rfind("|", 0) != 0) {
      if (inBody) break;
      continue;
    }
    std::vector<std::string> cells;
    // Dropping the leading pipe keeps the first cell from being empty, so "| a | b |" splits into
    // " a " and " b ".
    std::stringstream split(line.substr(1));
    for (std::string cell; std::getline(split, cell, '|');) cells.push_back(Trim(cell));
    if (cells.size() < 2) continue;
    // The separator row marks the start of the body, so the header row above it is never taken as
    // data.
    if (cells[0].find("---") != std::string::npos) {
      inBody = true;
    } else if (inBody) {
      rows.push_back({cells[0], cells[1]});
    }
  }
  return rows;
}

TEST(DocsMsiTable, EachRowIsWhatTheDriverDoes) {
  std::vector<Row> rows = MsiTable();
  ASSERT_GE(rows.size(), 3u) << "docs/stub.md: the table under \"### Under /msi\"";
  std::vector<DWORD> listed;
  for (const Row &row : rows)
    if (row.from != "any other") listed.push_back(std::stoul(row.from, nullptr, 0));
  for (const Row &row : rows) {
    SCOPED_TRACE(row.from + " -> " + row.to);
    DWORD expected = std::stoul(row.to, nullptr, 0);
    if (row.from == "any other") {
      // Codes the table does not list: a sample of the ones installers return.
      for (DWORD code : {1u, 2u, 5u, 87u, 1006u, 1602u, 1603u, 0x2000000au, 0x20000010u, 0xFFFFFFFFu}) {
        bool isListed = false;
        for (DWORD l : listed) isListed = isListed || l == code;
        // Sample codes that the table lists are skipped, so the "any other" row is checked only
        // against codes it actually covers.
        if (!isListed) {
          EXPECT_EQ(MapExitCodeForMsi(code), expected) << code;
        }
      }
    } else {
      EXPECT_EQ(MapExitCodeForMsi(std::stoul(row.from, nullptr, 0)), expected);
    }
  }
}

}  // namespace
