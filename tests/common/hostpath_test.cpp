// A Linux path is bytes: whatever its bytes, it comes back from the wide
// form unchanged, and two names never meet in one wide string.
#include <gtest/gtest.h>

#include <string>

#include "common/utf8.h"

namespace {

#ifndef _WIN32
TEST(HostPath, EveryNameRoundTripsAndStaysApart) {
  const std::string rows[] = {
      "setup.exe",
      "setup\xff.exe",           // no UTF-8 sequence starts with FF
      "setup\x07.exe",           // what a lenient decoder made of the line above
      "caf\xc3\xa9.exe",         // UTF-8
      "caf\xe9.exe",             // Latin-1
      "\xc3",                    // a sequence cut short at the end
      "\xe2\x82",                // the same, two bytes of three
      "\xc0\xaf",                // an overlong '/'
      "\xed\xa0\x80",            // a surrogate in UTF-8 form
      "\xf4\x90\x80\x80",        // past U+10FFFF
      "\xf0\x9f\x98\x80.txt",    // four bytes, a pair of surrogates
      "a\\b",                    // a backslash is a character on Linux
  };
  for (const std::string &name : rows) {
    SCOPED_TRACE(name);
    WString wide = HostPathToWide(name.c_str());
    EXPECT_EQ(HostPath(wide.c_str()), name);
    for (const std::string &other : rows) {
      if (other != name) {
        EXPECT_FALSE(HostPathToWide(other.c_str()) == wide) << other;
      }
    }
  }
}
#endif

}  // namespace
