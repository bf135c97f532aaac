"""Reads a public header for Doxygen as its comments mean it: the comment above `#pragma once`
describes the file, a comment line above a declaration documents it, and a comment after a
declaration on its line documents that declaration. The headers themselves keep plain `//`."""

import re
import sys


def filtered(text):
    out, in_header = [], True
    for line in text.split("\n"):
        if in_header:
            if line.startswith("#pragma once"):
                in_header = False
            elif line.startswith("// "):
                line = ("/// \\file\n/// " if not out else "/// ") + line[3:]
            out.append(line)
            continue
        line = re.sub(r"^(\s*)// ", r"\1/// ", line)
        line = re.sub(r"([;,])(\s+)// ", r"\1\2///< ", line)
        out.append(line)
    return "\n".join(out)


if __name__ == "__main__":
    with open(sys.argv[1], encoding="utf-8") as f:
        sys.stdout.write(filtered(f.read()))
