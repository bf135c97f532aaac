"""Where the verbs' results go: reports on stdout, files written as a plain open would write
them, but whole or not at all.

A file is written to a temporary file beside it that replaces it only when the verb succeeds,
so that a refusal, a failure or a signal leaves the folder as it was. What a plain open would
do is kept: an existing file that may not be written is refused before any work (and one with
no write permission for anyone, even for root); an existing file keeps its mode (and its owner:
one owned by someone else is written in place once the result is complete); a symlink's target
is written. A pipe, a device or `-` (standard output) gets the complete file copied to it once
it is written: most formats' headers hold the length, written last by seeking back, which a
pipe cannot do.
"""

import contextlib
import errno
import io
import os
import shutil
import stat
import sys
import tempfile

import numpy as np

from .. import quillon, report
from ..plot import FORMATS as PLOT_FORMATS

# OUT that names standard output; ./- names a file.
STANDARD_OUTPUT = "-"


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
    """True for an existing pipe, socket or device."""
    try:
        return not stat.S_ISREG(os.stat(path).st_mode)
    except FileNotFoundError:
        return False


def is_terminal(path):
    """True for `-` when standard output is a terminal, which no binary file should go to."""
    return os.fspath(path) == STANDARD_OUTPUT and os.isatty(1)


def _stream_name(path):
    return "standard output" if path == STANDARD_OUTPUT else path


@contextlib.contextmanager
def _through_temporary(path):
    """A path in the temporary folder whose file is copied to the stream `path` once complete."""
    fd, tmp = tempfile.mkstemp(prefix=".vexa.")
    os.close(fd)
    try:
        yield tmp
        sys.stdout.flush()
        try:  # standard output's descriptor: a buffer left behind would fail again at exit
            with open(tmp, "rb") as done, \
                    open(1 if path == STANDARD_OUTPUT else path, "wb",
                         closefd=path != STANDARD_OUTPUT) as stream:
                shutil.copyfileobj(done, stream, 1 << 20)
        except OSError as e:  # a write's error names no file
            raise OSError(e.errno, e.strerror, _stream_name(path)) from None
    finally:
        with contextlib.suppress(FileNotFoundError):
            os.unlink(tmp)


@contextlib.contextmanager
def output_file(path, standard_output=False):
    """A path to write the result of the block to, and which then becomes `path` (`-` standard
    output where standard_output is set, as for `vexa filter`'s OUT)."""
    path = os.fspath(path)
    if (standard_output and path == STANDARD_OUTPUT) or is_stream(path):
        with _through_temporary(path) as tmp:
            yield tmp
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
        """Writes all of data, or keeps the reason it could not: a disk filling up takes part
        of a write first, which libsndfile would take as the end without a reason."""
        view, written = memoryview(data), 0
        while written < len(view):
            done = self._keep(lambda: self._raw.write(view[written:]), 0)
            if not done:
                break
            written += done
        self._position += written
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

    streamed = os.fspath(path) == STANDARD_OUTPUT or is_stream(path)
    with output_file(path, standard_output=True) as where, open(where, "wb", buffering=0) as raw:
        sink = Sink(raw)
        name = where if streamed else path  # a stream's temporary is where a write failed
        try:
            with _writing(), soundfile.SoundFile(sink, "w", **format) as sound:
                yield sound
        except Exception:
            check_signals()
            _raise_for(sink, name)
            raise
        check_signals()
        _raise_for(sink, name)


def _raise_for(sink, path):
    """The error a write met, under the name the user gave (the temporary's for a stream)."""
    e = sink.error
    if isinstance(e, OSError) and e.filename is None:
        raise OSError(e.errno, e.strerror, os.fspath(path)) from None
    if e is not None:
        raise e


# Sample formats stored as floating point: everything else saturates at full scale.
FLOAT_SUBTYPES = {"FLOAT", "DOUBLE"}
# Integer formats by their bits. libsndfile converts floating-point samples to most of them by
# flooring (a mean error of -0.5 LSB, 6 dB more noise than rounding), so they are rounded here
# and handed over as integers at the top of an int16 (up to 16 bits) or int32 word, whose low
# bits libsndfile drops exactly. Its 32-bit ALAC writer is not exact: left to its own path.
PCM_BITS = {"PCM_S8": 8, "PCM_U8": 8, "PCM_16": 16, "PCM_24": 24, "PCM_32": 32, "ALAC_16": 16,
            "ALAC_20": 20, "ALAC_24": 24}


def stored_samples(block, subtype):
    """(samples, clipped): block (frames, channels; full scale 1, overwritten) as soundfile
    should be given it for `subtype`, and the count of samples beyond full scale. Integer
    formats round to nearest (ties to even) and saturate at full scale."""
    if subtype in FLOAT_SUBTYPES:
        return block, 0
    clipped = int(np.count_nonzero(np.abs(block) > 1.0))
    bits = PCM_BITS.get(subtype)
    if bits is None:  # companded and compressed formats: libsndfile's own conversion
        return np.clip(block, -1.0, 1.0, out=block), clipped
    word = 16 if bits <= 16 else 32
    full_scale = float(1 << (bits - 1))
    block *= full_scale
    np.rint(block, out=block)
    np.clip(block, -full_scale, full_scale - 1.0, out=block)
    block *= float(1 << (word - bits))
    return block.astype(np.int16 if word == 16 else np.int32), clipped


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
