"""Fails when docs/architecture.md and the tree disagree: a folder of its table that does not
exist, a folder of the library's sources (core/, api/, include/, python/, web/) the table does
not name, or a file the page names by its path that is not there."""

import pathlib
import re
import sys

SOURCES = ("core", "api", "include/vexa", "python/src", "python/vexa", "web/src", "web/page")


def main(root):
    root = pathlib.Path(root)
    page = (root / "docs/architecture.md").read_text(encoding="utf-8")
    rows = [line for line in page.splitlines() if line.startswith("| `")]
    named = {f.rstrip("/") for row in rows for f in re.findall(r"`([\w/.-]+/)`", row.split("|")[1])}
    faults = [f"the table names {f}/, which is not a folder" for f in sorted(named)
              if not (root / f).is_dir()]
    for top in SOURCES:
        for folder in [root / top, *(p for p in (root / top).rglob("*") if p.is_dir())]:
            relative = folder.relative_to(root).as_posix()
            holds_code = any(p.suffix in (".h", ".cpp", ".py", ".js") for p in folder.iterdir())
            if holds_code and "__pycache__" not in relative and relative not in named and \
                    not any(relative.startswith(n + "/") and n in ("include/vexa",) for n in named):
                faults.append(f"{relative}/ holds sources and the table does not name it")
    for path in sorted(set(re.findall(r"`((?:core|api|include|python|web|tests|docs)/[\w/.-]+\.\w+)`", page))):
        if not (root / path).exists():
            faults.append(f"the page names {path}, which is not there")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
