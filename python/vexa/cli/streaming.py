"""The output of `vexa filter` block by block, in memory bounded by the block size: the file
through the design in one pass, or forward and backward through a temporary file."""

import itertools
import os
import tempfile

import numpy as np

from .. import sections
from .arguments import BadArgument

BLOCK_FRAMES = 1 << 16
# A sweep redesigns at the start of every block of this many frames (5.3 ms at 48 kHz), ramping
# over the whole block towards the value the parameter reaches at the block's end.
SWEEP_FRAMES = 256


def run_block(f, block, workers=1):
    """A (frames, channels) block as read through f in place, the work shared over `workers`
    threads (which take each channel's frames contiguous: a planar copy)."""
    if workers <= 1 or block.shape[0] == 0:
        f.process_(block.T)  # interleaved, in place
        return
    planar = np.ascontiguousarray(block.T)
    f._run(planar if planar.shape[0] > 1 else planar[0], workers=workers)
    block[...] = planar.T


def block_frames(workers):
    """Frames read at once: with several threads, a block long enough for each to get a chunk
    of its own worth splitting."""
    return BLOCK_FRAMES * max(1, workers)


class Forward:
    """The file through the design, each pass from a fresh state, over `workers` threads."""

    def __init__(self, f, source, workers=1):
        self._f = f
        self._source = source
        self._workers = workers
        self.preparing = 0  # frames that prepare() runs through, for the progress bar

    def prepare(self, progress):
        pass

    def blocks(self, progress):
        """float64 (frames, channels) blocks, each a new array."""
        self._f.reset()
        self._source.seek(0)
        for block in self._source.blocks(block_frames(self._workers), dtype="float64",
                                         always_2d=True):
            run_block(self._f, block, self._workers)
            progress.update(block.shape[0])
            yield block


class Swept(Forward):
    """The file through the design with one parameter moving across it, from its value at the
    start (0) to its value at the end (1) of the file."""

    def __init__(self, f, source, name, value_at):
        super().__init__(f, source)
        self._name = name
        self._value_at = value_at

    def blocks(self, progress):
        self._f.reset()
        self._f.redesign(**{self._name: self._value_at(0.0)})
        self._source.seek(0)
        done, total = 0, self._source.frames
        for block in self._source.blocks(SWEEP_FRAMES, dtype="float64", always_2d=True):
            done = min(done + block.shape[0], total)
            self._f.redesign(ramp=block.shape[0], **{self._name: self._value_at(done / total)})
            self._f.process_(block.T)
            progress.update(block.shape[0])
            yield block


class Modulated(Forward):
    """The file through the design with its frequency following a control signal frame by
    frame: frequency_at(first, frames) gives the values of frames first to first + frames - 1."""

    def __init__(self, f, source, frequency_at):
        super().__init__(f, source)
        self._frequency_at = frequency_at

    def blocks(self, progress):
        self._f.reset()
        self._source.seek(0)
        done = 0
        for block in self._source.blocks(BLOCK_FRAMES, dtype="float64", always_2d=True):
            frames = block.shape[0]
            self._f.process_(block.T, frequency=self._frequency_at(done, frames))
            done += frames
            progress.update(frames)
            yield block


def _scratch(near):
    """An unnamed temporary file (gone however the command ends) beside `near`, or in the
    temporary folder where that cannot be written; and the folder it is in."""
    folder = os.path.dirname(os.path.realpath(near))
    try:
        return tempfile.TemporaryFile(dir=folder), folder
    except OSError:
        return tempfile.TemporaryFile(), tempfile.gettempdir()


class ZeroPhase:
    """sosfiltfilt of the whole file with padtype "odd" and its default pad length, streamed:
    the forward pass over the extended signal goes to a temporary file of float64 frames, the
    backward pass runs over it from the end in blocks and writes back in place, and the blocks
    read it forward without the pads. Both passes share the work over `workers` threads."""

    def __init__(self, f, source, workers=1):
        self._f = f
        self._source = source
        self._workers = workers
        self._block = block_frames(workers)
        self._frames = source.frames
        self._channels = source.channels
        self._edge = sections.default_padlen(f.sections)
        if self._frames <= self._edge:
            raise BadArgument(f"the file's {self._frames} frames are too few for --zero-phase, "
                              f"which needs more than {self._edge}")
        # In the filter's own structure: each structure holds a steady state its own way.
        self._settled = sections.unit_steady_state(f.sections, f.structure)
        self._scratch = None
        self.preparing = 2 * (self._frames + 2 * self._edge)

    def _read_source(self, start, frames):
        self._source.seek(start)
        return self._source.read(frames, dtype="float64", always_2d=True)

    def _read(self, start, frames):
        size = frames * self._channels * 8
        data = os.pread(self._scratch.fileno(), size, start * self._channels * 8)
        if len(data) != size:
            raise OSError(f"the temporary file returned {len(data)} of {size} bytes")
        return np.frombuffer(data, dtype=np.float64).reshape(frames, self._channels)

    def _write(self, start, block):
        data = memoryview(np.ascontiguousarray(block)).cast("B")
        offset = start * self._channels * 8
        try:
            while data:
                done = os.pwrite(self._scratch.fileno(), data, offset)
                data, offset = data[done:], offset + done
        except OSError as e:  # a full disk, under the name of where the scratch file is
            raise OSError(e.errno, e.strerror, f"the temporary file in {self._folder}") from None

    def _settle(self, first):
        """Each channel at the steady state of its first sample, as sosfiltfilt starts."""
        self._f.state = self._settled[None] * first[:, None, None]

    def prepare(self, progress):
        self._scratch, self._folder = _scratch(self._source.name)
        e, n = self._edge, self._frames
        head, tail = self._read_source(0, e + 1), self._read_source(n - e - 1, e + 1)
        front = 2 * head[0] - head[e:0:-1]
        back = 2 * tail[-1] - tail[-2::-1]
        self._settle(front[0])
        at = 0
        self._source.seek(0)
        middle = self._source.blocks(self._block, dtype="float64", always_2d=True)
        for block in itertools.chain([front], middle, [back]):
            block = np.ascontiguousarray(block)
            run_block(self._f, block, self._workers)
            self._write(at, block)
            at += block.shape[0]
            progress.update(block.shape[0])
        self._settle(self._read(at - 1, 1)[0])
        for end in range(at, 0, -self._block):
            start = max(0, end - self._block)
            block = self._read(start, end - start)[::-1].copy()
            run_block(self._f, block, self._workers)
            self._write(start, block[::-1])
            progress.update(block.shape[0])

    def blocks(self, progress):
        e, n = self._edge, self._frames
        for start in range(e, e + n, BLOCK_FRAMES):
            frames = min(BLOCK_FRAMES, e + n - start)
            block = self._read(start, frames).copy()
            progress.update(frames)
            yield block
