// What the stub's own entry point passes to wWinMain, as the C runtime's
// start-up code did before it.
#include <gtest/gtest.h>

#include <string>

#include "launcher/cmdtail.h"

namespace {

TEST(CommandLineTail, Table) {
  struct Row { const wchar_t *line; const wchar_t *tail; };
  const Row rows[] = {
      {L"setup.exe /silent", L"/silent"},
      {L"\"C:\\Program Files\\setup.exe\" /silent /x", L"/silent /x"},
      {L"\"C:\\a b\\setup.exe\"/silent", L""},          // a quote ends no name
      {L"C:\\a\" b\"\\setup.exe /s", L"/s"},            // quotes inside the name
      {L"\"C:\\a b\\setup.exe /silent", L""},           // an open quote runs to the end
      {L"setup.exe", L""},
      {L"", L""},
      {L"setup.exe \t  /a  \"b c\" ", L"/a  \"b c\" "}, // blanks inside and after kept
      {L"setup.exe\t/a", L"/a"},
      {L"setup.exe\x01\x1f/a", L"/a"},                  // control characters are blanks
      {L"  setup.exe /a", L"setup.exe /a"},             // leading blanks end an empty name
      {L"s\x00e9tup.exe /a", L"/a"},                    // non-ASCII stays in the name
  };
  for (const Row &r : rows) {
    EXPECT_EQ(std::wstring(r.tail), std::wstring(CommandLineTail(r.line))) << r.line;
  }
}

}  // namespace
