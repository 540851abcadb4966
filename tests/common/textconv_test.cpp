#include <gtest/gtest.h>

#include <memory>
#include <string.h>

#include "common/textconv.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// A readable page followed by one that faults on any access: text placed at
// the very end of the first has nothing readable behind it, as when a text
// chunk ends an unpacked directory block.
class GuardedPage {
 public:
  GuardedPage() {
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    size_ = info.dwPageSize;
    base_ = static_cast<char *>(VirtualAlloc(nullptr, 2 * size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old;
    if (base_ && !VirtualProtect(base_ + size_, size_, PAGE_NOACCESS, &old)) base_ = nullptr;
#else
    size_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void *map = mmap(nullptr, 2 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = map == MAP_FAILED ? nullptr : static_cast<char *>(map);
    if (base_ && mprotect(base_ + size_, size_, PROT_NONE) != 0) base_ = nullptr;
#endif
  }
  ~GuardedPage() {
#ifdef _WIN32
    if (base_) VirtualFree(base_, 0, MEM_RELEASE);
#else
    if (base_) munmap(base_, 2 * size_);
#endif
  }
  // length bytes of text copied to end exactly at the unreadable page.
  const char *AtEnd(const char *text, size_t length) {
    char *at = base_ + size_ - length;
    memcpy(at, text, length);
    return at;
  }
  bool ok() const { return base_ != nullptr; }

 private:
  char *base_ = nullptr;
  size_t size_ = 0;
};

}  // namespace

TEST(ToWide, ConvertsByLengthAndStopsAtZero) {
  struct Row { const char *what; const char *src; size_t length; WString expected; };
  const Row rows[] = {
      {"plain", "extract", 7, W16("extract")},
      {"zero inside", "ab\0cd", 5, W16("ab")},
      {"the limit is the given length", "abcdef", 3, W16("abc")},
      {"empty", "", 0, W16("")},
      // Bytes above 0x7F keep their value as code units (Latin-1), the
      // control range 0x80 to 0x9F included.
      {"Latin-1 letters", "caf\xE9 \xFF", 6, W16("caf\u00E9 \u00FF")},
      {"0x80 to 0x9F", "\x80\x9F", 2, WString{WChar(0x80), WChar(0x9F)}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    std::unique_ptr<WChar[]> w(ToWide(r.src, r.length));
    ASSERT_TRUE(w);
    EXPECT_EQ(WString(w.get()), r.expected);
    EXPECT_EQ(w[r.length], WChar(0));  // terminated within length + 1
  }
}

// A directory chunk's text has no terminator: nothing behind its last byte
// may be read.
TEST(ToWide, TextEndingAtAnUnreadablePage) {
  GuardedPage page;
  ASSERT_TRUE(page.ok());
  struct Row { const char *text; size_t length; WString expected; };
  const Row rows[] = {
      {"setup_qu_free", 13, W16("setup_qu_free")},
      {"x", 1, W16("x")},
      {"\xE9t\xE9", 3, W16("\u00E9t\u00E9")},
  };
  for (const Row &r : rows) {
    std::unique_ptr<WChar[]> w(ToWide(page.AtEnd(r.text, r.length), r.length));
    ASSERT_TRUE(w);
    EXPECT_EQ(WString(w.get()), r.expected) << r.text;
  }
}

#ifdef _WIN32
// A path either converts exactly or not at all: a lossy copy would name
// another file.
TEST(ToCodePage, ExactOrNothing) {
  struct Row { const char *what; unsigned codePage; const wchar_t *text; const char *expected; };
  const Row rows[] = {
      {"ASCII", 1252, L"C:\\Temp\\quarn.setup", "C:\\Temp\\quarn.setup"},
      {"empty", 1252, L"", ""},
      {"euro sign in Western", 1252, L"C:\\\u20AC\\q", "C:\\\x80\\q"},
      {"Latin-1 letter in Western", 1252, L"C:\\caf\u00E9", "C:\\caf\xE9"},
      {"Cyrillic in Western", 1252, L"C:\\\u041F\u0451\u0442\u0440", nullptr},
      {"a best fit is refused (a-macron as a)", 1252, L"C:\\\u0101", nullptr},
      {"Cyrillic in Cyrillic", 1251, L"C:\\\u041F\u0451\u0442\u0440", "C:\\\xCF\xB8\xF2\xF0"},
      {"euro sign in Cyrillic", 1251, L"\u20AC", "\x88"},
      {"double-byte Japanese", 932, L"C:\\\u65E5", "C:\\\x93\xFA"},
      {"Cyrillic in Japanese", 932, L"\u041F", "\x84\x50"},
      {"Latin-1 letter in Japanese", 932, L"\u00E9", nullptr},
      {"UTF-8 system code page", 65001, L"\u041F\u20AC", "\xD0\x9F\xE2\x82\xAC"},
      {"lone surrogate in UTF-8", 65001, L"a\xD800" L"b", nullptr},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    std::unique_ptr<char[]> n(ToCodePage(r.text, r.codePage));
    if (!r.expected) {
      EXPECT_FALSE(n);
    } else {
      ASSERT_TRUE(n);
      EXPECT_STREQ(n.get(), r.expected);
    }
  }
}

TEST(ToNarrow, AsciiText) {
  for (const wchar_t *text : {L"C:\\Temp\\_qu_sfx.tm~a04711\\quarn.setup", L""}) {
    std::unique_ptr<char[]> n(ToNarrow(text));
    ASSERT_TRUE(n);
    EXPECT_EQ(std::wstring(text), std::wstring(n.get(), n.get() + strlen(n.get())));
  }
}
#endif
