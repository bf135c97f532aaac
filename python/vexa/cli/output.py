"""Where the verbs' results go: reports on stdout, files written whole or not at all."""

import contextlib
import os
import sys
import tempfile
from pathlib import Path

from .. import quillon, report
from ..plot import FORMATS as PLOT_FORMATS


@contextlib.contextmanager
def output_file(path):
    """A temporary path beside `path` that replaces it only when the block succeeds."""
    path = Path(path)
    fd, tmp = tempfile.mkstemp(prefix=f".{path.name}.", dir=path.parent or ".")
    os.close(fd)
    umask = os.umask(0)
    os.umask(umask)
    os.chmod(tmp, 0o666 & ~umask)  # the mode of a file created plainly, not mkstemp's 0600
    try:
        yield tmp
        os.replace(tmp, path)
    except BaseException:
        with contextlib.suppress(FileNotFoundError):
            os.unlink(tmp)
        raise


def show(f, args):
    """Prints the report of f and writes its plot, the plot first so a failure prints nothing."""
    if args.plot is not None:
        from ..plot import save

        with output_file(args.plot) as tmp:
            save(f, tmp, PLOT_FORMATS[args.plot.suffix.lower()])
    sys.stdout.write(report.FORMATS[args.format](report.summary(f)))


def words_text(sections):
    """Each section's words in hex, and under them the values they were made from."""
    lines = []
    for i, s in enumerate(sections):
        lines.append(f"section {i}: " +
                     " ".join(f"{n}=0x{s['words'][n]:x}" for n in quillon.WORD_NAMES))
        lines.append("           " + " ".join(f"{n}={s[n]!r}" for n in quillon.WORD_NAMES))
    return "".join(line + "\n" for line in lines)
