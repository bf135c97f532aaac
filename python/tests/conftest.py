import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

ROOT = Path(__file__).resolve().parents[2]
DATA = ROOT / "tests" / "data"
# The C++ build whose handles the module is compared with (scripts/test builds it first).
CXX_TOOL = Path(os.environ.get("VEXA_CXX_BUILD_DIR", ROOT / "build" / "default")) / "tests" / \
    "vexa_process_samples"


@pytest.fixture
def rng():
    return np.random.default_rng(20261224)


def run_cli(*args, **kwargs):
    """`python -m vexa ARGS` as a subprocess: (exit status, stdout, stderr)."""
    done = subprocess.run([sys.executable, "-m", "vexa", *map(str, args)], capture_output=True,
                          text=True, **kwargs)
    return done.returncode, done.stdout, done.stderr


def read_tsv(path):
    """Rows of a reference file as dicts (comment lines start with #)."""
    lines = [line for line in path.read_text().splitlines() if line and not line.startswith("#")]
    header = lines[0].split("\t")
    return [dict(zip(header, line.split("\t"))) for line in lines[1:]]
