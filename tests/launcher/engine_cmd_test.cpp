/*
 * Fixes how the engine's command line is built. The template's placeholders are filled from the
 * workspace, the source folder, the sfx name and the user's command line, and a /srcpath and
 * /sfxname suffix is always appended. Text that arrives through the user's command line is never
 * expanded again, while placeholders inside the source folder or sfx name values are. The
 * ExpandPlaceholder table sets the rules for one substitution: it is case-sensitive, replaces
 * every occurrence, never rescans inserted text, and leaves the text unchanged when the
 * placeholder is null or empty or the value is null.
 */
#include <gtest/gtest.h>

#include "launcher/engine.h"

namespace {

// The template as shipped; %TMPPATH% takes the workspace and %CMDLINE% the user's arguments.
const WString kTemplate =
    L"/sfx /sfxstorage \"%TMPPATH%\" /GetEdition:free /brandcode \"A\" %CMDLINE%";
const WString kSfx = L"setup_qu_free";
const WString kSrc = L"C:\\DOWNLO~1";
const WString kWs = L"C:\\Temp\\_qu_sfx.tm~a04711";

TEST(BuildEngineCommand, ShippedTemplate) {
  // Checking the length catches any edit to the template itself before the expected strings are
  // compared.
  ASSERT_EQ(kTemplate.size(), 70u);
  // "/silent" replaces %CMDLINE%, and the suffix comes after it with its values quoted.
  EXPECT_EQ(BuildEngineCommand(kTemplate, kSfx, kSrc, kWs, L"/silent"),
            L"/sfx /sfxstorage \"" + kWs + L"\" /GetEdition:free /brandcode \"A\" /silent /srcpath \"" + kSrc +
                L"\" /sfxname \"setup_qu_free\"");
}

TEST(BuildEngineCommand, Table) {
  struct Row {
    const char *what;
    WString tmpl, sfx, src, ws, cmd, expected;
  };
  // The suffix every row expects after the expanded template; head is the template expanded up to
  // where %CMDLINE% stood, ending with the template's blank.
  const WString tail = L" /srcpath \"" + kSrc + L"\" /sfxname \"" + kSfx + L"\"";
  const WString head = L"/sfx /sfxstorage \"" + kWs + L"\" /GetEdition:free /brandcode \"A\" ";
  const Row rows[] = {
      {"empty command line leaves the blank before the suffix", kTemplate, kSfx, kSrc, kWs, L"", head + tail},
      {"a command line holding its own placeholder stays literal", kTemplate, kSfx, kSrc, kWs, L"/a %CMDLINE%",
       head + L"/a %CMDLINE%" + tail},
      {"placeholders typed by the user reach the engine", kTemplate, kSfx, kSrc, kWs,
       L"/x %TMPPATH% %SRCPATH% %SFXNAME%", head + L"/x %TMPPATH% %SRCPATH% %SFXNAME%" + tail},
      {"the source folder's %TMPPATH% becomes the workspace", kTemplate, kSfx, L"C:\\%TMPPATH%", kWs, L"",
       head + L" /srcpath \"C:\\" + kWs + L"\" /sfxname \"" + kSfx + L"\""},
      {"the sfx name's %SRCPATH% becomes the source folder", L"", L"n %SRCPATH%", kSrc, kWs, L"",
       L" /srcpath \"" + kSrc + L"\" /sfxname \"n " + kSrc + L"\""},
      {"other letter cases are not placeholders", L"%cmdline% %TmpPath%", kSfx, kSrc, kWs, L"/q",
       L"%cmdline% %TmpPath%" + tail},
      {"template without %SRCPATH% and %SFXNAME% gets them from the suffix", L"/x", kSfx, kSrc, kWs, L"/q",
       L"/x" + tail},
      {"template naming them itself gets them twice", L"%SFXNAME%:%SRCPATH%", kSfx, kSrc, kWs, L"",
       kSfx + L":" + kSrc + tail},
      {"empty values", kTemplate, L"", L"", L"", L"",
       L"/sfx /sfxstorage \"\" /GetEdition:free /brandcode \"A\"  /srcpath \"\" /sfxname \"\""},
      {"a value equal to its placeholder", L"%CMDLINE%", L"%SFXNAME%", kSrc, kWs, L"%CMDLINE%",
       L"%CMDLINE% /srcpath \"" + kSrc + L"\" /sfxname \"%SFXNAME%\""},
  };
  // what names the row in any failure message.
  for (const Row &r : rows) {
    EXPECT_EQ(BuildEngineCommand(r.tmpl, r.sfx, r.src, r.ws, r.cmd), r.expected) << r.what;
  }
}

TEST(ExpandPlaceholder, Table) {
  struct Row {
    const char *what;
    const wchar_t *text, *placeholder, *value, *expected;
  };
  const Row rows[] = {
      {"every occurrence", L"a%C%b%C%", L"%C%", L"1", L"a1b1"},
      {"adjacent occurrences", L"%C%%C%", L"%C%", L"xy", L"xyxy"},
      {"no occurrence", L"abc", L"%C%", L"1", L"abc"},
      {"case-sensitive", L"%c% %C%", L"%C%", L"1", L"%c% 1"},
      {"empty value removes the placeholder", L"a%C%b", L"%C%", L"", L"ab"},
      {"absent value", L"a%C%b", L"%C%", nullptr, L"a%C%b"},
      {"absent placeholder", L"a%C%b", nullptr, L"1", L"a%C%b"},
      {"empty placeholder", L"ab", L"", L"1", L"ab"},
      {"value equal to the placeholder", L"a%C%b", L"%C%", L"%C%", L"a%C%b"},
      {"inserted text is not searched again", L"%C% and %C%", L"%C%", L"/a %C%", L"/a %C% and /a %C%"},
      {"text already holding the value is put back first", L"x /a %C% y %C%", L"%C%", L"/a %C%",
       L"x /a %C% y /a %C%"},
      {"value containing the placeholder, text without the value", L"x /a y %C%", L"%C%", L"/a %C%",
       L"x /a y /a %C%"},
      {"value that completes a placeholder with the text after it", L"%C%C%", L"%C%", L"%", L"%C%"},
  };
  // Each row expands a fresh copy, because ExpandPlaceholder changes the text in place.
  for (const Row &r : rows) {
    WString text = r.text;
    ExpandPlaceholder(text, r.placeholder, r.value);
    EXPECT_EQ(text, r.expected) << r.what;
  }
}

}  // namespace
