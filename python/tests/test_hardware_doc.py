"""docs/hardware.md is what its template, its commands and its figures give today: rendered
again (every command run) and compared line by line."""

import difflib
import importlib.util

from conftest import ROOT


def test_hardware_doc_shows_what_its_commands_print():
    found = importlib.util.spec_from_file_location("hardware_doc", ROOT / "docs" / "hardware_doc.py")
    generator = importlib.util.module_from_spec(found)
    found.loader.exec_module(generator)
    written = (ROOT / "docs" / "hardware.md").read_text().splitlines()
    rendered = generator.render().splitlines()
    diff = "\n".join(difflib.unified_diff(written, rendered, "docs/hardware.md", "rendered",
                                          lineterm=""))
    assert not diff, "run scripts/hardware-doc:\n" + diff
