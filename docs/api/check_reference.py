"""Builds the API reference into a temporary folder and fails when a class or struct of the
public headers has no page in it (a header Doxygen cannot read leaves its classes out)."""

import os
import pathlib
import re
import subprocess
import sys
import tempfile

DECLARATION = re.compile(r"^(?:class|struct) (?:VEXA_EXPORT )?([A-Za-z_][A-Za-z0-9_]*)\b(?!;)", re.M)
NAMESPACE = re.compile(r"^namespace ([A-Za-z:]+) \{", re.M)


def public_classes(include):
    """(qualified name) of every class and struct defined at namespace scope in the headers."""
    names = set()
    for header in include.rglob("*.h"):
        text = header.read_text(encoding="utf-8")
        for match in DECLARATION.finditer(text):
            line = text[match.start():text.index("\n", match.start())]
            if line.rstrip().endswith(";"):
                continue  # a forward declaration
            spaces = [n for n in NAMESPACE.finditer(text) if n.start() < match.start()]
            if spaces and spaces[-1].group(1) != "Dsp":
                names.add(spaces[-1].group(1) + "::" + match.group(1))
    return names


def page_name(qualified, kind):
    return kind + qualified.replace("::", "_1_1") + ".html"


def main(root):
    root = pathlib.Path(root)
    with tempfile.TemporaryDirectory() as out:
        env = dict(os.environ, VEXA_DOCS_OUT=out)
        subprocess.run(["doxygen", "docs/api/Doxyfile"], cwd=root, env=env, check=True)
        pages = set(os.listdir(pathlib.Path(out) / "html"))
    missing = sorted(n for n in public_classes(root / "include")
                     if page_name(n, "class") not in pages and page_name(n, "struct") not in pages)
    if missing:
        print("no page in the API reference for: " + ", ".join(missing))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
