// What goes into an installer: folders, patterns, hidden files, symbolic
// links, sub-folders, the dry run against what pack writes, and the project
// file (its schema against the docs, valid and invalid files).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/tool/toolrun.h"
#include "tools/projectfile.h"

namespace fs = std::filesystem;

namespace {

// The stream is opened in binary mode and truncates, so each call replaces the file's whole
// contents with the text.
void Write(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// The dry run's entries as "name packer" lines, the engine left out.
std::vector<std::string> Entries(const std::string &json) {
  std::vector<std::string> names;
  // The scan is by text, not by a JSON parser. The +10 skips the ten characters of {"name": ", and
  // +11 at the next line skips "packer": ". The packer is searched for after the name's closing
  // quote, so it is taken from the same entry, as long as name comes before packer in each entry.
  for (size_t at = json.find("{\"name\": \""); at != std::string::npos; at = json.find("{\"name\": \"", at + 1)) {
    size_t start = at + 10, end = json.find('"', start);
    size_t packer = json.find("\"packer\": \"", end) + 11;
    std::string name = json.substr(start, end - start);
    if (name != "engine.exe") names.push_back(name + " " + json.substr(packer, json.find('"', packer) - packer));
  }
  // Sorting makes the comparison independent of the tool's order. Byte order puts upper case
  // first, so "Thumbs.db" sorts before "a.cab" in the expected rows.
  std::sort(names.begin(), names.end());
  return names;
}

// A dry run that lists entries, or (entries empty) is refused with message.
void ExpectDryRun(const ToolResult &r, const std::vector<std::string> &entries, const std::string &message) {
  // An empty list means a refusal is expected: exit 1 and the message somewhere in stderr. The
  // message is ignored when entries are given.
  if (entries.empty()) {
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(Has(r.err, message)) << r.err;
    return;
  }
  // This is ASSERT rather than EXPECT, so a failed run's output is never parsed as entries.
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(Entries(r.out), entries) << r.out;
}

struct Fixture {
  std::string dir;
  std::vector<std::string> pack;
};

// The layout is a flat product folder with a relative link, link-in to a.cab, that stays inside
// it. There is also a folder holding an absolute link, link-out, to a file outside it, and a
// folder with a sub-folder. SampleInputs supplies the stub, engine and key under the same
// directory.
Fixture MakeFixture() {
  Fixture f{Scratch(), {}};
  std::string d = f.dir;
  for (const char *folder : {"/product", "/linked", "/nested/sub"}) fs::create_directories(d + folder);
  for (const char *name : {"a.cab", "b.cab", "readme.txt", ".gitkeep", "Thumbs.db"})
    Write(d + "/product/" + name, name);
  fs::create_symlink("a.cab", d + "/product/link-in");
  Write(d + "/outside.txt", "outside");
  Write(d + "/linked/c.cab", "c");
  fs::create_symlink(d + "/outside.txt", d + "/linked/link-out");
  Write(d + "/nested/d.cab", "d");
  std::vector<std::string> sample = SampleInputs(d);  // stub, engine, key
  // --dry-run and --json must stay the last two elements: the dry-run test drops them by cutting
  // one or two elements off the end.
  f.pack = {"pack", "--stub", d + "/stub.exe", "--engine", d + "/engine.exe", "--key", PrivateKey("tool"),
            "-o", d + "/setup.exe", "--dry-run", "--json"};
  return f;
}

// In the first row, a folder given whole drops .gitkeep but keeps Thumbs.db and link-in. The later
// rows show a hidden file is taken when it is named, or matched by a pattern that itself starts
// with a dot.
TEST(PackInputs, FoldersPatternsHiddenFilesAndLinks) {
  Fixture f = MakeFixture();
  std::string d = f.dir;
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> entries;  // empty: refused with message
    std::string message;
  } rows[] = {
      {{d + "/product"}, {"Thumbs.db zlib", "a.cab zlib", "b.cab zlib", "link-in zlib", "readme.txt zlib"}, ""},
      {{d + "/product", "--exclude", "Thumbs.db", "--exclude", "link-*"}, {"a.cab zlib", "b.cab zlib", "readme.txt zlib"},
       ""},
      {{d + "/product/*.cab"}, {"a.cab zlib", "b.cab zlib"}, ""},
      {{d + "/product/[!a]*.cab", d + "/product/.*"}, {".gitkeep zlib", "b.cab zlib"}, ""},
      {{d + "/product/.gitkeep", d + "/product/a.cab"}, {".gitkeep zlib", "a.cab zlib"}, ""},
      {{d + "/product/*.cab", "--lzma", "b.*", "--text", d + "/product/readme.txt"},
       {"a.cab zlib", "b.cab lzma", "readme.txt stored"}, ""},
      {{d + "/product/*.none"}, {}, "matches no file"},
      {{d + "/product/**"}, {}, "is not needed: the stub's workspace is flat"},
      {{d + "/pro*/a.cab"}, {}, "a pattern names files in one folder"},
      {{d + "/product/[ab.cab"}, {}, "an unclosed \"[\""},
      {{d + "/product", "--lzma", "*.none"}, {}, "--lzma *.none: matches no file given"},
      {{d + "/nested"}, {}, "sub: is a folder; the stub's workspace is flat"},
      {{d + "/nested", "--exclude", "sub"}, {"d.cab zlib"}, ""},
      {{d + "/linked"}, {}, "link-out: a symbolic link to " + d + "/outside.txt, outside"},
      {{d + "/linked", "--follow-symlinks"}, {"c.cab zlib", "link-out zlib"}, ""},
      {{d + "/linked/link-out"}, {"link-out zlib"}, ""},  // named on its own
  };
  for (const auto &row : rows) {
    // The trace shows the first one or two arguments, which are enough to tell the rows apart.
    SCOPED_TRACE(row.args[0] + (row.args.size() > 1 ? " " + row.args[1] : ""));
    ExpectDryRun(RunTool(Plus(f.pack, row.args)), row.entries, row.message);
  }
  // Even the rows that listed entries produced no output file.
  EXPECT_FALSE(fs::exists(d + "/setup.exe"));  // a dry run writes nothing
}

// The dry run lists what pack then stores, and refuses what pack refuses.
TEST(PackInputs, DryRunIsWhatPackWrites) {
  Fixture f = MakeFixture();
  // --exclude ".*" drops .gitkeep, and --lzma "*.cab" makes both cabinets lzma. The fixed time
  // makes the dry run's timestamps comparable with the packed file's.
  std::vector<std::string> args = {f.dir + "/product", "--lzma", "*.cab", "--exclude", ".*", "--time", "1700000000"};
  ToolResult dry = RunTool(Plus(f.pack, args));
  ASSERT_EQ(dry.exit, 0) << dry.err;
  EXPECT_FALSE(fs::exists(f.dir + "/setup.exe"));
  // Without its last two elements the same command packs for real.
  std::vector<std::string> real(f.pack.begin(), f.pack.end() - 2);
  ToolResult packed = RunTool(Plus(real, Plus(args, {"-q"})));
  ASSERT_EQ(packed.exit, 0) << packed.err;
  ToolResult listed = RunTool({"list", "--json", "-k", PublicKey("tool"), f.dir + "/setup.exe"});
  ASSERT_EQ(listed.exit, 0) << listed.err;
  // Both sides go through Entries, so the dry run's names and packers must match what list reads
  // back from the packed installer.
  EXPECT_EQ(Entries(dry.out), Entries(listed.out));
  EXPECT_TRUE(Has(dry.out, "\"timeSeconds\": 1700000000")) << dry.out;
  // Dropping only --json gives the table form, which shows the time 1700000000 as
  // 2023-11-14T22:13:20Z, followed by the source path.
  ToolResult table = RunTool(Plus(std::vector<std::string>(f.pack.begin(), f.pack.end() - 1), args));
  EXPECT_TRUE(Has(table.out, "NAME")) << table.out;
  EXPECT_TRUE(Has(table.out, "lzma    2023-11-14T22:13:20Z  " + f.dir + "/product/a.cab")) << table.out;

  fs::remove(f.dir + "/setup.exe");
  // The dry run checks the output's folder just as pack does, though it writes nothing there.
  ToolResult missing = RunTool(Plus(f.pack, {f.dir + "/product", "-o", f.dir + "/nowhere/setup.exe"}));
  EXPECT_EQ(missing.exit, 1);
  EXPECT_TRUE(Has(missing.err, "nowhere does not exist")) << missing.err;
}

// The schema is stated once, in the code; the docs' table names the same
// keys with the same options.
TEST(ProjectFile, DocsTableMatchesTheSchema) {
  // The docs table rows start with "| `". The key is the text between the first pair of backticks,
  // so the comparison covers both the keys and their order.
  std::ifstream docs(std::string(SFX_SOURCE_DIR) + "/docs/project.md");
  std::string line;
  std::vector<std::string> documented, schema;
  while (std::getline(docs, line))
    if (line.rfind("| `", 0) == 0) documented.push_back(line.substr(3, line.find('`', 3) - 3));
  // The keys must be listed in the order the docs table gives them.
  for (const ProjectKey &key : kProjectKeys) schema.push_back(key.key);
  EXPECT_EQ(documented, schema);
}

TEST(ProjectFile, ValidAndInvalidFiles) {
  Fixture f = MakeFixture();
  std::string d = f.dir;
  fs::create_directories(d + "/keys");
  fs::copy_file(PrivateKey("tool"), d + "/keys/vendor.pem");
  std::string head = "stub = \"stub.exe\"\nengine = \"engine.exe\"\nkey = \"keys/vendor.pem\"\noutput = \"setup.exe\"\n";
  const struct {
    std::string body;
    std::vector<std::string> extra;    // on the command line
    std::vector<std::string> entries;  // empty: refused
    std::string message;
  } rows[] = {
      {"files = [\"product/*.cab\"]\nlzma = [\"b.*\"]\ntime = 2023-11-14T22:13:20Z\njobs = 1\n", {},
       {"a.cab zlib", "b.cab lzma"}, ""},
      {"files = [\"product\"]\nexclude = [\"Thumbs.db\", \"link-*\"]\npacker = \"zlib\"\n", {"--packer", "lzma"},
       {"a.cab lzma", "b.cab lzma", "readme.txt lzma"}, ""},
      {"files = [\"product/a.cab\"]\ntext = [\"product/readme.txt\"]\n", {d + "/product/b.cab"},
       {"a.cab zlib", "b.cab zlib", "readme.txt stored"}, ""},
      {"files = [\"product/a.cab\"]\npass = \"file:keys/pass.txt\"\n", {}, {"a.cab zlib"}, ""},
      {"files = [\"product/a.cab\"]\npacker = \"zlib\"\nengine-packr = \"lzma\"\n", {}, {}, ":7: unknown key \"engine-packr\""},
      {"files = [\"product/[ab.cab\"]\n", {}, {}, "an unclosed \"[\""},
      {"pass = \"correct horse\"\n", {}, {}, ":5: pass: give where the passphrase comes from"},
      {"passphrase = \"correct horse\"\n", {}, {}, "a passphrase never goes in the file"},
      {"jobs = \"two\"\n", {}, {}, ":5: jobs: expected a number"},
      {"files = \"product\"\n", {}, {}, ":5: files: expected a list of strings"},
      {"time = 2023-11-14T22:13:20+01:00\n", {}, {}, "time: give the time in UTC"},
      {"files = [\"product\"\n", {}, {}, "installer.toml:"},
  };
  // The pass row needs this file to exist, but the key it points to is unencrypted, so the file's
  // text is never used.
  Write(d + "/keys/pass.txt", "unused: the key is not encrypted\n");
  for (const auto &row : rows) {
    SCOPED_TRACE(row.body);
    // Each row rewrites the whole file, head first, so rows do not build on one another.
    Write(d + "/installer.toml", head + row.body);
    // Run from elsewhere: paths in the file are the file's folder's.
    ExpectDryRun(RunTool(Plus({"pack", "--config", d + "/installer.toml", "--dry-run", "--json"}, row.extra)),
                 row.entries, row.message);
  }

  // init's starting file is a project file: with its keys filled in, it packs.
  ASSERT_EQ(RunTool({"init", "-q", d + "/start.toml"}).exit, 0);
  // A second init on an existing file is refused with exit 1, and the file keeps what the first
  // wrote.
  EXPECT_EQ(RunTool({"init", d + "/start.toml"}).exit, 1);  // kept
  Bytes start = ReadBytes(d + "/start.toml");
  std::string text(start.begin(), start.end());
  for (const char *key : {"engine = \"engine/setup.exe\"", "files = [\"product/*\"]", "key = \"keys/vendor-private.pem\""})
    EXPECT_TRUE(Has(text, key)) << text;
  // Only the first occurrence of each text is replaced. The last pair uncomments the stub line.
  for (auto [from, to] : {std::pair<std::string, std::string>{"engine/setup.exe", "engine.exe"},
                          {"keys/vendor-private.pem", "keys/vendor.pem"}, {"# stub = ", "stub = "}}) {
    size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  }
  Write(d + "/start.toml", text);
  fs::copy_file(d + "/stub.exe", d + "/sfxstub.exe");
  // The start file's output goes to out/setup.exe, and pack refuses an output folder that does not
  // exist, so the folder is made first.
  fs::create_directories(d + "/out");
  ToolResult packed = RunTool({"pack", "--config", d + "/start.toml", "-q"});
  EXPECT_EQ(packed.exit, 0) << packed.err;
  EXPECT_TRUE(fs::exists(d + "/out/setup.exe"));
}

}  // namespace
