"""Where the verbs' results go: reports on stdout, files written as a plain open would write
them, but whole or not at all.

A file is written to a temporary file beside it that replaces it only when the verb succeeds,
so that a refusal, a failure or a signal leaves the folder as it was. What a plain open would
do is kept: an existing file that may not be written is refused before any work (and one with
no write permission for anyone, even for root); an existing file keeps its mode (and its owner:
one owned by someone else is written in place once the result is complete); a symlink's target
is written; a pipe or a device is written directly.
"""

import contextlib
import errno
import io
import os
import shutil
import stat
import sys
import tempfile

from .. import quillon, report
from ..plot import FORMATS as PLOT_FORMATS


class Interrupted(BaseException):
    """A signal that ends the command (SIGINT, SIGTERM, SIGHUP): exit status 128 + its number."""

    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum


# Signals received, and where raising one is not possible: while libsndfile writes, a signal
# raised in soundfile's callback would be printed and dropped, so it is only noted there and
# raised at the next check_signals(), except inside the Sink's own system calls (a write that
# blocks on a pipe), which keep it and raise it once libsndfile returns.
_received = []
_where = {"writing": 0, "in_system_call": 0}


def on_signal(signum, _frame):
    _received.append(signum)
    if _where["writing"] and not _where["in_system_call"]:
        return
    raise Interrupted(signum)


def check_signals():
    """Raises Interrupted for a signal that arrived where it could not be raised."""
    if _received:
        raise Interrupted(_received[0])


@contextlib.contextmanager
def _writing():
    _where["writing"] += 1
    try:
        yield
    finally:
        _where["writing"] -= 1


def _refuse_unwritable(path, mode):
    if not os.access(path, os.W_OK) or not mode & (stat.S_IWUSR | stat.S_IWGRP | stat.S_IWOTH):
        raise PermissionError(errno.EACCES, os.strerror(errno.EACCES), str(path))


def is_stream(path):
    """True for an existing pipe, socket or device: written directly, without a temporary."""
    try:
        return not stat.S_ISREG(os.stat(path).st_mode)
    except FileNotFoundError:
        return False


@contextlib.contextmanager
def output_file(path):
    """A path to write the result of the block to, and which then becomes `path`."""
    path = os.fspath(path)
    if is_stream(path):
        yield path
        return
    target = os.path.realpath(path)  # a symlink's target is what gets written
    try:
        existing = os.stat(target)
    except FileNotFoundError:
        existing = None
    if existing is not None:
        _refuse_unwritable(target, existing.st_mode)
        mode = stat.S_IMODE(existing.st_mode)
    else:
        umask = os.umask(0)
        os.umask(umask)
        mode = 0o666 & ~umask  # the mode of a file created plainly, not mkstemp's 0600
    fd, tmp = tempfile.mkstemp(prefix=f".{os.path.basename(target)}.",
                               dir=os.path.dirname(target))
    os.close(fd)
    try:
        os.chmod(tmp, mode)
        yield tmp
        if existing is not None and existing.st_uid != os.geteuid():
            with open(tmp, "rb") as done, open(target, "r+b") as kept:
                kept.truncate(0)
                shutil.copyfileobj(done, kept, 1 << 20)
            os.unlink(tmp)
        else:
            if existing is not None:
                with contextlib.suppress(OSError):
                    os.chown(tmp, -1, existing.st_gid)
            os.replace(tmp, target)
    except BaseException:
        with contextlib.suppress(FileNotFoundError):
            os.unlink(tmp)
        raise


class Sink(io.RawIOBase):
    """A file object for soundfile that keeps the reason of a failed write or seek (a full disk,
    a signal), which libsndfile would only report as a short write, and raises it."""

    def __init__(self, raw):
        super().__init__()
        self._raw = raw
        self._position = 0
        self.error = None

    def writable(self):
        return True

    def readable(self):
        return True

    def seekable(self):
        return self._raw.seekable()

    def _keep(self, call, default):
        if self.error is not None:
            return default
        _where["in_system_call"] += 1
        try:
            return call()
        except (OSError, Interrupted) as e:  # raised later, outside libsndfile's callback
            self.error = e
            return default
        finally:
            _where["in_system_call"] -= 1

    def write(self, data):
        written = self._keep(lambda: self._raw.write(data), 0)
        self._position += written or 0
        return written

    def read(self, size=-1):
        return self._keep(lambda: self._raw.read(size), b"")

    def readinto(self, buffer):
        return self._keep(lambda: self._raw.readinto(buffer), 0)

    def seek(self, offset, whence=os.SEEK_SET):
        if self._raw.seekable():
            self._position = self._keep(lambda: self._raw.seek(offset, whence), self._position)
        return self._position

    def tell(self):
        return self._position


@contextlib.contextmanager
def audio_file(path, **format):
    """A soundfile.SoundFile open for writing `path` as `output_file` does; a failure raises the
    system's reason (OSError), a signal Interrupted. While it is open, signals are raised by
    check_signals(), which the writer calls after each block."""
    import soundfile

    with output_file(path) as where, open(where, "wb", buffering=0) as raw:
        sink = Sink(raw)
        try:
            with _writing(), soundfile.SoundFile(sink, "w", **format) as sound:
                yield sound
        except Exception:
            check_signals()
            _raise_for(sink, path)
            raise
        check_signals()
        _raise_for(sink, path)


def _raise_for(sink, path):
    """The error a write met, under the name the user gave."""
    e = sink.error
    if isinstance(e, OSError) and e.filename is None:
        raise OSError(e.errno, e.strerror, os.fspath(path)) from None
    if e is not None:
        raise e


def show(f, args):
    """Prints the report of f and writes its plot, the plot first so a failure prints nothing."""
    if args.plot is not None:
        from ..plot import save

        with output_file(args.plot) as tmp:
            save(f, tmp, PLOT_FORMATS[args.plot.suffix.lower()])
    sys.stdout.write(report.FORMATS[args.format](report.summary(f)))


def note(verb, text):
    """A message for the user on stderr that does not change the exit status."""
    sys.stderr.write(f"vexa {verb}: {text}\n")


def words_text(sections):
    """Each section's words in hex, and under them the values they were made from."""
    lines = []
    for i, s in enumerate(sections):
        lines.append(f"section {i}: " +
                     " ".join(f"{n}=0x{s['words'][n]:x}" for n in quillon.WORD_NAMES))
        lines.append("           " + " ".join(f"{n}={s[n]!r}" for n in quillon.WORD_NAMES))
    return "".join(line + "\n" for line in lines)
