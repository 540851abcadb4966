"""What the tests that run documentation need: the fenced blocks of a
document, and a command that must succeed."""
import re
import subprocess
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def shell_blocks(doc, language="sh"):
    """The ```LANGUAGE blocks of docs/DOC, in order."""
    return re.findall(rf"^```{language}\n(.*?)^```", (ROOT / "docs" / doc).read_text(), re.M | re.S)


def run(argv, **kw):
    result = subprocess.run([str(a) for a in argv], capture_output=True, text=True, **kw)
    if result.returncode != 0:
        raise AssertionError(f"{argv}: exit {result.returncode}\n{result.stdout[-3000:]}\n{result.stderr[-3000:]}")
    return result
