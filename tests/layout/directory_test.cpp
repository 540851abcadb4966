// ParseDirectory over hand-made directories in memory.
#include <gtest/gtest.h>

#include "archive/sfxarchive.h"
#include "common/status.h"
#include "writer/directorywriter.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Builds one whole chunk in a buffer of its own, so chunks nest by passing them as payload to
// File, List or another Chunk.
Bytes Chunk(const char tag[4], const Bytes &payload) {
  Bytes out;
  AppendChunk(out, tag, payload);
  return out;
}
// The string's length governs the copy, so a zero byte inside it is kept; the
// NAME-with-a-zero-byte row depends on this.
Bytes Text(const std::string &text) { return Bytes(text.begin(), text.end()); }
// Joins the parts in the order given, with nothing between them. Directories and payloads in the
// rows are built this way.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}
// Each value becomes four little-endian bytes, so three values make the 12-byte payload that a
// sound PTRL carries.
Bytes U32s(std::initializer_list<uint32_t> values) {
  Bytes out;
  for (uint32_t v : values) AppendU32LE(out, v);
  return out;
}
// A chunk header that promises more payload than follows.
Bytes Header(const char tag[4], uint32_t length) { return Cat({Text(std::string(tag, 4)), U32s({length})}); }

// The payload has no terminating zero. The rows show the comparison is exact: "Extract" and
// "extract " both fail with kOpenModeNotExtract.
Bytes Mode(const std::string &mode = "extract") { return Chunk("MODE", Text(mode)); }
Bytes Name(const std::string &name) { return Chunk("NAME", Text(name)); }
// The rows with PTRL payloads of 0, 3, 8 and 13 bytes show that any length other than 12 gives
// kOpenDirectoryDamaged. A PTRL cut off by its record's end does too.
Bytes Ptrl(uint32_t offset, uint32_t length, uint32_t time) { return Chunk("PTRL", U32s({offset, length, time})); }
Bytes File(std::initializer_list<Bytes> parts) { return Chunk("FILE", Cat(parts)); }
Bytes List(std::initializer_list<Bytes> parts) { return Chunk("LIST", Cat(parts)); }
// XTRA is a tag the parser does not know. The rows show it is passed over at the top level, inside
// LIST and inside FILE.
Bytes Unknown() { return Chunk("XTRA", Text("ignored payload")); }

struct Parsed {
  int status;
  CSfxArchive archive;
};

// The directory is taken by value, so the parser reads a copy that lives through the call.
// InitArchive runs first so ParseDirectory starts from an empty archive each time.
void Parse(Bytes directory, Parsed *out) {
  InitArchive(out->archive);
  out->status = ParseDirectory(directory.data(), uint32_t(directory.size()), out->archive);
}

struct Expected {
  int status;
  // An empty string stands for a FILE record that had a PTRL but no NAME.
  std::vector<std::string> names;  // entries in order; compared on status 0 only
};

struct Row {
  const char *what;
  Bytes directory;
  Expected expected;
};

// Each wide character is cut to its low byte. This is enough here because every expected name is
// ASCII.
std::string Narrow(const WString &w) { return std::string(w.begin(), w.end()); }

TEST(ParseDirectory, Table) {
  // Two sound records, each with a NAME and a 12-byte PTRL. Later rows nest them into lists.
  const Bytes a = File({Name("a.cab"), Ptrl(100, 10, 1)});
  const Bytes b = File({Name("b.cab"), Ptrl(110, 20, 2)});
  const Row rows[] = {
      {"mode alone", Mode(), {kOpened, {}}},
      {"capitalised mode", Mode("Extract"), {kOpenModeNotExtract, {}}},
      {"mode with a trailing space", Mode("extract "), {kOpenModeNotExtract, {}}},
      {"no mode", Cat({Chunk("SFXN", Text("x")), List({a})}), {kOpenModeNotExtract, {}}},
      {"empty directory", Bytes(), {kOpenModeNotExtract, {}}},
      {"CMDP of 12 bytes in a sound directory", Cat({Mode(), Chunk("CMDP", U32s({1, 2, 3})), List({a})}), {kOpenEnginePointerBad, {}}},
      {"CMDP of 12 bytes ends the parse before a bad mode", Cat({Chunk("CMDP", U32s({1, 2, 3})), Mode("x")}), {kOpenEnginePointerBad, {}}},
      {"two records", Cat({Mode(), List({a, b})}), {kOpened, {"a.cab", "b.cab"}}},
      {"every LIST adds", Cat({List({a}), Mode(), List({b})}), {kOpened, {"a.cab", "b.cab"}}},
      {"unknown tags at every level",
       Cat({Unknown(), Mode(), List({Unknown(), File({Unknown(), Name("a.cab"), Unknown(), Ptrl(1, 2, 3)}), Unknown()}),
            Unknown()}),
       {kOpened, {"a.cab"}}},
      {"only FILE counts inside LIST", Cat({Mode(), List({Chunk("NAME", Text("x")), a})}), {kOpened, {"a.cab"}}},
      {"NAME with a zero byte", Cat({Mode(), List({File({Name(std::string("abc\0def", 7)), Ptrl(1, 2, 3)})})}),
       {kOpened, {"abc"}}},
      {"PTRL before NAME", Cat({Mode(), List({File({Ptrl(100, 10, 1), Name("a.cab")})})}), {kOpened, {"a.cab"}}},
      {"a later NAME replaces", Cat({Mode(), List({File({Name("x"), Ptrl(1, 2, 3), Name("a.cab")})})}),
       {kOpened, {"a.cab"}}},
      {"FILE without PTRL gives no entry", Cat({Mode(), List({File({Name("lost")}), b})}), {kOpened, {"b.cab"}}},
      {"FILE without NAME gives an unnamed entry", Cat({Mode(), List({File({Ptrl(1, 2, 3)})})}), {kOpened, {""}}},
      {"malformed PTRL in the last record", Cat({Mode(), List({a, File({Name("b"), Chunk("PTRL", U32s({1, 2}))})})}),
       {kOpenDirectoryDamaged, {}}},
      {"malformed PTRL in the first record", Cat({Mode(), List({File({Name("b"), Chunk("PTRL", Bytes(13))}), a})}),
       {kOpenDirectoryDamaged, {}}},
      {"malformed PTRL in an earlier list", Cat({Mode(), List({File({Chunk("PTRL", Bytes(0))})}), List({a})}),
       {kOpenDirectoryDamaged, {}}},
      {"PTRL cut short by its record", Cat({Mode(), List({File({Name("b"), Header("PTRL", 12), U32s({1, 2})})})}),
       {kOpenDirectoryDamaged, {}}},
      {"bad mode wins over a malformed record", Cat({Mode("x"), List({File({Chunk("PTRL", Bytes(3))})})}),
       {kOpenModeNotExtract, {}}},
      {"header cut short at the top level", Cat({Mode(), List({a}), Text("LIS")}), {kOpened, {"a.cab"}}},
      {"header cut short in a list", Cat({Mode(), List({a, Text("FILE\x10")})}), {kOpened, {"a.cab"}}},
      {"header cut short in a record", Cat({Mode(), List({File({Name("a.cab"), Ptrl(1, 2, 3), Text("NAM")})})}),
       {kOpened, {"a.cab"}}},
      {"chunk past the directory's end ends its parse", Cat({Mode("x"), Header("XTRA", 1000), Mode()}),
       {kOpenModeNotExtract, {}}},
      {"chunk of length 0xFFFFFFFF", Cat({Mode(), List({a}), Header("LIST", 0xFFFFFFFFu), a}), {kOpened, {"a.cab"}}},
      {"FILE past its list's end is skipped", Cat({Mode(), List({a, Header("FILE", 100), b})}), {kOpened, {"a.cab"}}},
      {"NAME past its record's end is skipped", Cat({Mode(), List({File({Ptrl(1, 2, 3), Header("NAME", 50)})})}),
       {kOpened, {""}}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Parsed parsed;
    Parse(row.directory, &parsed);
    EXPECT_EQ(parsed.status, row.expected.status);
    // A failed parse leaves nothing agreed to compare, so only opened archives have their mode and
    // entries checked.
    if (row.expected.status != kOpened) continue;
    // A directory whose MODE reads exactly "extract" is expected to leave the archive's mode at 0.
    EXPECT_EQ(parsed.archive.mode, 0);
    std::vector<std::string> names;
    // Entries keep the order of the FILE records across all LIST chunks. For example, "every LIST
    // adds" yields a.cab then b.cab even though MODE comes between the lists.
    for (const SfxEntry &entry : parsed.archive.entries) names.push_back(Narrow(entry.name));
    EXPECT_EQ(names, row.expected.names);
    DestroyArchive(parsed.archive);
  }
}

// Builds a sound directory with the writer and then checks that each parsed field keeps its exact
// value. The offset and length values have distinct bytes, so a swapped byte order would show.
TEST(ParseDirectory, ValuesOfAFullDirectory) {
  DirectoryContent content;
  content.sfxName = "setup_x";
  content.commandTemplate = "/sfx %CMDLINE%";
  content.mainExeOffset = 0x01020304;
  content.mainExeLength = 0x0A0B0C0D;
  // Each record lists name, offset, length and time. A time of 0xFFFFFFFF probes whether the
  // 32-bit value is sign-extended when stored.
  content.records = {{"b.cab", 110, 20, 0xFFFFFFFFu}, {"a\\sub.txt", 100, 10, 0}};
  Bytes directory = BuildDirectory(content);
  // A later SFXN replaces the first; a text payload with a zero ends early.
  directory = Cat({directory, Chunk("SFXN", Text(std::string("setup_y\0junk", 12)))});
  Parsed parsed;
  Parse(directory, &parsed);
  ASSERT_EQ(parsed.status, kOpened);
  const CSfxArchive &archive = parsed.archive;
  EXPECT_EQ(Narrow(archive.sfxName), "setup_y");
  EXPECT_EQ(Narrow(archive.commandTemplate), "/sfx %CMDLINE%");
  EXPECT_EQ(archive.mainExeOffset, 0x01020304u);
  EXPECT_EQ(archive.mainExeLength, 0x0A0B0C0Du);
  // ASSERT rather than EXPECT, so the indexed checks below never read past the entries.
  ASSERT_EQ(archive.entries.size(), 2u);
  EXPECT_EQ(Narrow(archive.entries[0].name), "b.cab");
  EXPECT_EQ(archive.entries[0].dataOffset, 110u);
  EXPECT_EQ(archive.entries[0].dataLength, 20u);
  EXPECT_EQ(archive.entries[0].time, int64_t(0xFFFFFFFFu));  // upper half stays 0
  EXPECT_EQ(Narrow(archive.entries[1].name), "a\\sub.txt");
  EXPECT_EQ(archive.entries[1].time, 0);
  DestroyArchive(parsed.archive);
}

}  // namespace
