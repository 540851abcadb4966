"""The documentation against the code: the tool's commands and options
against its --help, the exit statuses and the stub's switches and codes
against the constants in the sources, the index against the folder, and the
man page made from the same text."""
import os
import re
import shlex
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
DOCS = ROOT / "docs"
HOST = Path(os.environ.get("SFX_HOST_BUILD", ROOT / "build" / "host"))
SFXTOOL = HOST / "sfxtool"

sys.path.insert(0, str(ROOT / "scripts"))
import md2man  # noqa: E402


def read(path):
    return Path(path).read_text(encoding="utf-8")


def section(text, heading):
    """The lines under a Markdown heading, up to the next heading of its level or higher."""
    level = len(heading) - len(heading.lstrip("#"))
    lines, inside = [], False
    for line in text.splitlines():
        m = re.match(r"(#+) ", line)
        if inside and m and len(m.group(1)) <= level:
            break
        if line.strip() == heading:
            inside = True
        elif inside:
            lines.append(line)
    return lines


def table_rows(lines):
    """The body rows of the first Markdown table in lines, as lists of cells."""
    rows, started = [], False
    for line in lines:
        if line.startswith("|"):
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if all(re.fullmatch(r":?-{3,}:?", c) for c in cells):
                started = True
            elif started:
                rows.append(cells)
        elif started:
            break
    return rows


def options_in(text):
    return set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*|-[a-z])(?![\w-])", text))


def documented_options(lines):
    terms = []
    for line in lines:
        m = re.match(r"- (`[^`]+`(?:,\s*`[^`]+`)*):", line)
        if m:
            terms.append(m.group(1))
    return options_in(" ".join(terms))


def help_options(command):
    out = subprocess.run([str(SFXTOOL), command, "--help"], capture_output=True, text=True, check=True).stdout
    # The option column: up to the first run of two blanks.
    column = [re.split(r"\s{2,}", line.strip())[0] for line in out.splitlines() if re.match(r"\s+-", line)]
    return options_in(" ".join(column))


def tool_commands():
    out = subprocess.run([str(SFXTOOL), "--help"], capture_output=True, text=True, check=True).stdout
    return [m.group(1) for m in re.finditer(r"^  ([a-z]+)\s", out, re.M)]


class ToolReference(unittest.TestCase):
    """docs/sfxtool.md, the man page's source, against the built tool."""

    page = read(DOCS / "sfxtool.md")

    def test_every_command_has_a_section(self):
        documented = [line[4:] for line in section(self.page, "## COMMANDS") if line.startswith("### ")]
        self.assertEqual(sorted(documented), sorted(tool_commands()),
                         "docs/sfxtool.md: one '### COMMAND' section for each command of 'sfxtool --help'")

    def test_options_match_help(self):
        for command in tool_commands():
            with self.subTest(command=command):
                documented = documented_options(section(self.page, "### " + command))
                self.assertEqual(documented, help_options(command),
                                 f"options of 'sfxtool {command} --help' against docs/sfxtool.md")

    def test_exit_statuses_match_the_code(self):
        source = read(ROOT / "tools" / "cli.h")
        enum = re.search(r"enum ExitCode \{([^}]*)\}", source).group(1)
        codes = {int(v) for v in re.findall(r"kExit\w+\s*=\s*(\d+)", enum)}
        documented = {int(row[0]) for row in table_rows(section(self.page, "## EXIT STATUS"))}
        self.assertEqual(documented, codes)


class StubReference(unittest.TestCase):
    """docs/stub.md against the stub's sources."""

    page = read(DOCS / "stub.md")

    def test_switches_match_the_parser(self):
        source = read(ROOT / "launcher" / "switches.cpp")
        tested = set(re.findall(r'has\(W16\("(/[^"]+)"\)\)', source))
        documented = {row[0].strip("`") for row in table_rows(section(self.page, "## Switches"))}
        self.assertTrue(tested, "no switch found in launcher/switches.cpp: the pattern needs updating")
        self.assertEqual(documented, tested)

    def test_exit_codes_match_the_status_header(self):
        header = read(ROOT / "common" / "status.h")
        named = {int(code): name for code, name in re.findall(r"=\s*(\d+),\s*//\s*(ERROR_\w+)", header)}
        values = {int(v, 16) for v in re.findall(r"=\s*(0x[0-9a-fA-F]+)u?", header)}
        rows = table_rows(section(self.page, "## Exit codes"))
        self.assertTrue(rows)
        for code, name, _ in rows:
            with self.subTest(code=code):
                number = int(code, 0)
                if name.startswith("ERROR_"):
                    self.assertEqual(named.get(number), name, f"{code} in common/status.h")
                elif code.startswith("0x"):
                    self.assertIn(number, values, f"{code} in common/status.h")

    def test_placeholders_match_the_engine_command(self):
        source = read(ROOT / "launcher" / "enginecmd.cpp")
        expanded = re.findall(r'ExpandPlaceholder\(text,\s*W16\("(%\w+%)"\)', source)
        documented = [row[0].strip("`") for row in table_rows(section(self.page, "## The engine's command line"))]
        self.assertEqual(documented, expanded, "the placeholders, in the order they are replaced")


class FormatReference(unittest.TestCase):
    """docs/format.md against archive/format.h, the format's one description."""

    page = read(DOCS / "format.md")
    header = read(ROOT / "archive" / "format.h")

    def constants(self):
        values = {}
        for name, chars in re.findall(r"(k\w+)\[\d*\]\s*=\s*\{([^}]*)\}", self.header):
            values[name] = "".join(re.findall(r"'(.)'", chars))
        values.update(re.findall(r'(k\w+)\[\]\s*=\s*"([^"]*)"', self.header))
        for name, number in re.findall(r"(k\w+)\s*=\s*(0x[0-9A-Fa-f]+|\d+)", self.header):
            values[name] = int(number, 0)
        return values

    def test_key_section(self):
        c = self.constants()
        rows = table_rows(section(self.page, "## The stub's key section"))
        countersign_at = c["kKeySectionRecordsAt"] + c["kKeySlots"] * c["kKeyRecordSize"]
        self.assertEqual([int(row[0]) for row in rows],
                         [0, c["kKeySectionOptionsAt"], c["kKeySectionOptionsAt"] + 4, c["kKeySectionRecordsAt"],
                          countersign_at])
        size = countersign_at + c["kCountersignKeySlots"] * c["kCountersignKeySize"]
        self.assertEqual(sum(int(row[1]) for row in rows), size)
        self.assertIn(f"at least {size}", rows[2][2])
        self.assertIn(f"{c['kCountersignKeySize']} bytes", rows[4][2])
        self.assertIn(f"`{c['kMagicKeySection']}`", rows[0][2])
        self.assertIn(f"`{c['kKeySectionName']}`", "\n".join(section(self.page, "## The stub's key section")))
        self.assertIn(f"{c['kKeySlots']} key records of {c['kKeyRecordSize']} bytes", rows[3][2].replace("four", "4"))

    def test_countersignature_block(self):
        c = self.constants()
        rows = table_rows(section(self.page, "## The countersignature block"))
        self.assertEqual([int(row[0]) for row in rows],
                         [c["kCountersignDirectoryAt"], c["kCountersignFingerprintAt"], c["kCountersignRAt"],
                          c["kCountersignSAt"], c["kCountersignMagicAt"]])
        self.assertEqual([int(row[1]) for row in rows[1:4]], [c["kP256NumberSize"]] * 3)
        self.assertEqual(sum(int(row[1]) for row in rows), c["kCountersignBlockSize"])
        self.assertIn(f"`{c['kMagicCountersign']}`", rows[4][2])
        self.assertIn(f"the block's first {c['kCountersignSignedSize']} bytes",
                      " ".join(section(self.page, "## The countersignature block")))
        layout = {row[0]: row for row in table_rows(section(self.page, "## Layout of an installer"))}
        self.assertEqual(int(layout["countersignature block"][1]), c["kCountersignBlockSize"])

    def test_directory_tags(self):
        tags = {v for k, v in self.constants().items() if k.startswith("kTag")}
        documented = set(re.findall(r"`([A-Z]{4})`", "\n".join(section(self.page, "## The directory"))))
        self.assertEqual(documented, tags)

    def test_magics_and_trailer_lengths(self):
        c = self.constants()
        trailers = {row[1].strip("`"): int(row[2]) for row in table_rows(section(self.page, "## Signature trailers"))}
        self.assertEqual(trailers, {c["kMagicBinary"]: c["kBinaryTrailerSize"],
                                    c["kMagicTextSignature"]: c["kTextSignatureTrailerSize"],
                                    c["kMagicTextDigest"]: c["kTextDigestTrailerSize"]})
        package = table_rows(section(self.page, "## Packages"))
        self.assertEqual([int(row[0]) for row in package],
                         [0, c["kPackageUnpackedAt"], c["kPackagePackedAt"], c["kPackageHeaderSize"]])
        self.assertEqual(re.findall(r"`(KORsetupFPkgFil.)`", package[0][2]),
                         [c["kMagicZlibPackage"], c["kMagicLzmaPackage"]])
        layout = {row[0]: row for row in table_rows(section(self.page, "## Layout of an installer"))}
        self.assertIn(f"`{c['kMagicSelfExtract']}`", layout["self-extract trailer"][2])
        self.assertEqual(int(layout["self-extract trailer"][1]), c["kSelfExtractTrailerSize"])
        date_magic = re.search(r'#define SFX_BUILD_DATE_MAGIC "([^"]+)"', self.header).group(1)
        self.assertIn(f"`{date_magic}`", "\n".join(section(self.page, "## The stub's build date")))


class Index(unittest.TestCase):
    def test_index_links_every_document(self):
        index = read(DOCS / "README.md")
        linked = set(re.findall(r"\]\(([^)#]+)\)", index))
        for doc in sorted(DOCS.glob("*.md")):
            if doc.name != "README.md":
                with self.subTest(doc=doc.name):
                    self.assertIn(doc.name, linked, "docs/README.md must link every document")

    def test_links_resolve(self):
        for doc in [ROOT / "README.md", *sorted(DOCS.glob("*.md"))]:
            for target in re.findall(r"\]\(([^)#:]+)(?:#[^)]*)?\)", read(doc)):
                with self.subTest(doc=doc.name, target=target):
                    self.assertTrue((doc.parent / target).exists())


class ManPage(unittest.TestCase):
    # (markdown lines, a line the page must hold)
    CASES = [
        ("plain text", "plain text"),
        (r"a \ backslash", r"a \e backslash"),
        (".starts with a dot", r"\&.starts with a dot"),
        ("'starts with a quote", r"\&'starts with a quote"),
        ("uses `--key FILE` here", r"uses \fB\-\-key FILE\fR here"),
        ("- `-k`, `--key FILE`: the key", r"\fB\-k\fR, \fB\-\-key FILE\fR"),
        ("- `--force`: .dot first", r"\&.dot first"),
        ("- a bullet", r".IP \(bu 2"),
        ("**bold** and *slanted*", r"\fBbold\fR and \fIslanted\fR"),
        ("a [link](other.md) here", "a link here"),
        ("## exit status", ".SH EXIT STATUS"),
        ("| code | meaning |\n|---|---|\n| 0 | `ok` |", r"\fBok\fR"),
        ("| code | meaning |\n|---|---|\n| 0 | ok |", r"\fIcode \(em meaning\fR"),
        ("| m | v |\n|---|---|\n| k | `\"a\" \\| \"b\"`; or `null` |", r'\fB"a" | "b"\fR; or \fBnull\fR'),
    ]

    def test_conversion_rows(self):
        for markdown, expected in self.CASES:
            with self.subTest(markdown=markdown):
                lines = ["# tool(1): does things\n", "## SECTION\n"] + [l + "\n" for l in markdown.split("\n")]
                self.assertIn(expected, md2man.convert(lines, "1.0").splitlines())

    def test_code_blocks_are_literal(self):
        page = md2man.convert(["# tool(1): x\n", "```\n", ".not a request\n", "a - b\n", "```\n"], "1.0")
        self.assertIn(".nf\n\\&.not a request\na - b\n.fi", page)

    def test_built_page_renders_without_warnings(self):
        built = HOST / "man" / "sfxtool.1.gz"
        self.assertTrue(built.exists(), f"{built}: built with the host tree")
        result = subprocess.run(f"zcat {shlex.quote(str(built))} | groff -man -ww -z", shell=True,
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr, "")
        with tempfile.TemporaryDirectory() as tmp:
            text = subprocess.run(["man", "-l", str(built)], capture_output=True, text=True,
                                  env=dict(os.environ, MANWIDTH="100", HOME=tmp)).stdout
        text = re.sub(".\x08", "", text)  # bold and underline by overstriking
        for heading in ["NAME", "SYNOPSIS", "COMMANDS", "EXIT STATUS"]:
            self.assertIn(heading, text)
        for command in tool_commands():
            self.assertRegex(text, rf"\n   {command}\n")


if __name__ == "__main__":
    unittest.main()
