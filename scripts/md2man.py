#!/usr/bin/env python3
"""Turns a command's Markdown reference into a man page (roff), so that the
page and the docs are one text.

    md2man.py [--version V] INPUT.md OUTPUT.1

The Markdown is the small subset the reference uses:
  # name(section): summary      the title (first line): .TH and NAME
  ## HEADING                    a section (.SH)
  ### Heading                   a subsection (.SS)
  paragraphs, `code`, **bold**, *italic*, [text](link)
  - item                        a bullet
  - `--option ARG`: text        a tagged paragraph (.TP), the term in bold
  ```fenced blocks```           literal text (.nf)
  | a | b |                     a table: each row a tagged paragraph
"""
import re
import sys


def escape(text):
    text = text.replace("\\", "\\e")
    return text


def inline(text):
    """Markdown inline markup to roff fonts; text is already escaped."""
    text = re.sub(r"\[([^\]]+)\]\([^)]*\)", r"\1", text)
    parts = re.split(r"(`[^`]*`)", text)
    out = []
    for part in parts:
        if part.startswith("`") and part.endswith("`") and len(part) >= 2:
            out.append("\\fB" + part[1:-1].replace("-", "\\-") + "\\fR")
        else:
            part = re.sub(r"\*\*([^*]+)\*\*", r"\\fB\1\\fR", part)
            part = re.sub(r"(?<![\w*])\*([^*\s][^*]*)\*(?![\w*])", r"\\fI\1\\fR", part)
            out.append(part)
    return "".join(out)


def line_out(text):
    """A text line that roff will not take for a request."""
    return "\\&" + text if text[:1] in (".", "'") else text


def convert(lines, version):
    out = []
    title = lines[0].rstrip("\n")
    m = re.match(r"#\s+([\w.-]+)\((\d)\):\s*(.*)", title)
    if not m:
        raise SystemExit("md2man: the first line must be '# name(section): summary'")
    name, section, summary = m.groups()
    out.append('.TH %s %s "" "%s" "User Commands"' % (name.upper(), section, escape(f"{name} {version}".strip())))
    out.append(".SH NAME")
    out.append(f"{escape(name)} \\- {inline(escape(summary))}")
    i = 1
    paragraph = []

    def flush():
        if paragraph:
            out.append(".PP")
            out.extend(line_out(inline(escape(p))) for p in paragraph)
            paragraph.clear()

    while i < len(lines):
        raw = lines[i].rstrip("\n")
        i += 1
        if raw.startswith("```"):
            flush()
            out += [".PP", ".RS 4", ".nf"]
            while i < len(lines) and not lines[i].startswith("```"):
                out.append(line_out(escape(lines[i].rstrip("\n"))))
                i += 1
            i += 1
            out += [".fi", ".RE"]
        elif raw.startswith("### "):
            flush()
            out.append(".SS " + inline(escape(raw[4:])))
        elif raw.startswith("## "):
            flush()
            out.append(".SH " + inline(escape(raw[3:])).upper())
        elif raw.startswith("- ") or raw.startswith("* "):
            flush()
            item = [raw[2:].strip()]
            while i < len(lines) and lines[i].startswith("  ") and lines[i].strip():
                item.append(lines[i].strip())
                i += 1
            text = " ".join(item)
            m = re.match(r"(`[^`]+`(?:,\s*`[^`]+`)*):\s*(.*)", text)
            if m:
                out += [".TP", inline(escape(m.group(1))), line_out(inline(escape(m.group(2))))]
            else:
                out += [".IP \\(bu 2", line_out(inline(escape(text)))]
        elif raw.startswith("|"):
            flush()
            # "\|" is a bar inside a cell, not a cell's end.
            cells = [c.strip().replace("\\|", "|")
                     for c in re.split(r"(?<!\\)\|", raw.strip().strip("|"))]
            if all(re.fullmatch(r":?-{3,}:?", c) for c in cells):
                continue
            header = i < len(lines) and re.match(r"\|\s*:?-{3,}", lines[i])
            if header:
                out += [".PP", "\\fI" + " \\(em ".join(escape(c) for c in cells) + "\\fR"]
            else:
                out += [".TP", inline(escape(cells[0])),
                        line_out(" \\(em ".join(inline(escape(c)) for c in cells[1:]))]
        elif not raw.strip():
            flush()
        else:
            paragraph.append(raw.strip())
    flush()
    return "\n".join(out) + "\n"


def main(argv):
    version = ""
    if len(argv) > 1 and argv[1] == "--version":
        version = argv[2]
        argv = argv[:1] + argv[3:]
    if len(argv) != 3:
        raise SystemExit(__doc__)
    with open(argv[1], encoding="utf-8") as f:
        page = convert(f.readlines(), version)
    with open(argv[2], "w", encoding="utf-8") as f:
        f.write(page)


if __name__ == "__main__":
    main(sys.argv)
