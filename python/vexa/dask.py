"""sosfilt and sosfiltfilt on dask arrays chunked along the filtered axis, exact within rounding
and without a rechunk: every chunk is filtered from the zero state where it lies, the small
states (2 per section and line) are carried from chunk to chunk in order, and each chunk then
adds the response of its start state. The output has the input's chunks; no task holds more
than a chunk (and its pads at the signal's two ends), so a store larger than any worker's memory
is filtered chunk by chunk. xarray DataArrays are filtered along a named dimension.

The designs are rebuilt on the workers from their sections; the chunk steps run in the
transposed Direct Form II, whose state is scipy's zi, without the anti-denormal offset. Needs
dask (and xarray for DataArrays); `import vexa` does not import them."""

import operator

import dask.array as da
import numpy as np
from dask.base import tokenize
from dask.delayed import Delayed
from dask.graph_manipulation import bind
from dask.highlevelgraph import HighLevelGraph

from . import _vexa, checks, sections as _sections

_TDF2 = _vexa.Structure.TransposedDirectFormII


def _handle(sos, lines):
    return _vexa.from_sections(sos, lines, _TDF2)


# What the tasks run, on whichever worker: blocks move between them as "lines", (frames,
# lines) C-order float64 (a chunk's frames one after another, its lines side by side), as the
# chunk steps take them.

def _lines(block, axis):
    """A copy of block with `axis` first, as lines."""
    moved = np.moveaxis(np.asarray(block), axis, 0)
    copy = np.array(moved, np.float64, order="C")
    return copy.reshape(copy.shape[0], -1)


def _zero_state(sos, block, axis, flip):
    """The block (raw along `axis`, or lines for axis None) filtered from the zero state, its
    frames reversed first with flip: (lines, end state)."""
    lines = _lines(block, axis) if axis is not None else np.array(block, order="C")
    if flip:
        lines = np.ascontiguousarray(lines[::-1])
    return lines, _vexa.zero_state_chunk(_handle(sos, lines.shape[1]), lines)


def _carry(sos, start, end, frames):
    return _vexa.carry_state(_handle(sos, end.values.size // (2 * len(sos))), start, end, frames)


def _complete(sos, filtered, start, flip):
    """A zero-state block with its start response added, in signal order."""
    lines = filtered[0]
    _vexa.add_start_response(_handle(sos, lines.shape[1]), start, lines)
    return lines[::-1] if flip else lines


def _end_state(sos, block, axis):
    """The zero-state end state of a block: what a pass carries, without its samples."""
    return _zero_state(sos, block, axis, False)[1]


def _forward(sos, block, axis, start):
    """The forward pass's output of a block (lines) from its start state."""
    return _complete(sos, _zero_state(sos, block, axis, False), start, False)


def _backward_end(sos, block, axis, start):
    """The forward output of a block, then its backward zero-state end state; with the forward
    output's last row, where the backward pass starts."""
    forward = _forward(sos, block, axis, start)
    return _zero_state(sos, forward, None, True)[1], np.array(forward[-1])


def _zero_phase(sos, block, axis, forward_start, backward_start):
    """A block's finished zero-phase output (lines) from both passes' start states."""
    forward = _forward(sos, block, axis, forward_start)
    return _complete(sos, _zero_state(sos, forward, None, True), backward_start, True)


def _settled(unit, sample):
    """The start state of lines settled at their values `sample`, as sosfiltfilt starts each
    pass: unit (sections, 2) is the state after an input of 1."""
    return _vexa.ChunkState((np.asarray(sample)[:, None, None] * unit[None]).ravel())


def _steady_start(unit, block, axis):
    """The start state settled at the first frame of a block (raw or lines)."""
    return _settled(unit, (_lines(block, axis) if axis is not None else np.asarray(block))[0])


def _to_block(lines, shape, axis):
    """Lines back in a block of `shape`, `axis` along time."""
    frames = shape[axis]
    rest = shape[:axis] + shape[axis + 1:]
    return np.moveaxis(np.asarray(lines).reshape((frames,) + rest), 0, axis)


def _front(padtype, edge, axis, *blocks):
    """The pad before the signal, as lines, from its first blocks."""
    h = np.concatenate([_lines(b, axis) for b in blocks])[:edge + 1]
    pad = {"odd": lambda: 2 * h[0] - h[edge:0:-1], "even": lambda: h[edge:0:-1],
           "constant": lambda: np.repeat(h[:1], edge, axis=0)}[padtype]()
    return np.ascontiguousarray(pad)


def _back(padtype, edge, axis, *blocks):
    """The pad after the signal, as lines, from its last blocks."""
    t = np.concatenate([_lines(b, axis) for b in blocks])[-(edge + 1):]
    pad = {"odd": lambda: 2 * t[-1] - t[-2::-1], "even": lambda: t[-2::-1],
           "constant": lambda: np.repeat(t[-1:], edge, axis=0)}[padtype]()
    return np.ascontiguousarray(pad)


# The graph.

class _Graph:
    """The tasks of one call, named after its inputs."""

    def __init__(self, what, sos, x, axis, *extra):
        self.token = tokenize(what, sos, x.name, axis, *extra)
        self.sos = sos
        self.tasks = {}

    def key(self, step, *index):
        return (f"vexa-{step}-{self.token}",) + index

    def add(self, key, *task):
        self.tasks[key] = task
        return key

    def one_pass(self, step, other, blocks, frames, axes, start, flip):
        """The tasks of one pass over blocks (keys, in the pass's order; each raw along its
        axis, or lines where its axis is None) of `frames` frames each, from the start state
        `start` (a key or a ChunkState), reversed with flip: the keys of the finished blocks
        (lines, in signal order), in the pass's order."""
        done = []
        for i, (block, count, axis) in enumerate(zip(blocks, frames, axes)):
            filtered = self.add(self.key(step + "-zero-state", *other, i), _zero_state, self.sos,
                                block, axis, flip)
            done.append(self.add(self.key(step, *other, i), _complete, self.sos, filtered,
                                 start, flip))
            if i + 1 < len(blocks):
                end = self.add(self.key(step + "-end", *other, i), operator.getitem, filtered, 1)
                start = self.add(self.key(step + "-start", *other, i + 1), _carry, self.sos,
                                 start, end, count)
        return done


def _checked(sos, x, axis):
    """sos as sections, x as a dask array of real numbers with known chunks, axis an index."""
    sos = np.ascontiguousarray(_sections._sections(sos), np.float64)
    if not isinstance(x, da.Array):
        x = da.asarray(x)
    if x.dtype.kind not in "biuf":
        raise TypeError(f"samples must be real numbers, not {x.dtype}: filter the real and "
                        "imaginary parts of complex samples apart")
    axis = checks.axis_index(axis, x.ndim)
    if any(np.isnan(c) for c in x.chunks[axis]):
        raise ValueError("the chunks' lengths along the filtered axis must be known: "
                         "compute_chunk_sizes() finds them")
    if 0 in x.chunks[axis]:
        # The library's own message for an empty chunk, before any task runs.
        _vexa.zero_state_chunk(_handle(sos, 1), np.empty(0))
    return sos, x, axis


def _blocks_of(x, axis):
    """For each index of the blocks across the other axes: the keys of its blocks along axis,
    in order, and the index with the block's place along axis left out."""
    keys = np.empty(x.numblocks, dtype=object)
    for index in np.ndindex(*x.numblocks):
        keys[index] = (x.name,) + index
    for other in np.ndindex(*(n for d, n in enumerate(x.numblocks) if d != axis)):
        yield other, [keys[other[:axis] + (i,) + other[axis:]] for i in range(x.numblocks[axis])]


def _array(graph, x, axis, finished, inputs=None):
    """The dask array of x's chunks from the finished blocks (lines) of each other-index."""
    name = graph.key("out")[0]
    layer = dict(graph.tasks)
    for other, keys in finished.items():
        for i, key in enumerate(keys):
            index = other[:axis] + (i,) + other[axis:]
            shape = tuple(x.chunks[d][index[d]] for d in range(x.ndim))
            layer[(name,) + index] = (_to_block, key, shape, axis)
    hlg = HighLevelGraph.from_collections(name, layer, dependencies=inputs or [x])
    return da.Array(hlg, name, chunks=x.chunks, dtype=np.float64)


def _lines_per_block(x, axis, other):
    """The lines (the product of the other axes' lengths) of the blocks at other."""
    sizes = [x.chunks[d][i] for d, i in zip((d for d in range(x.ndim) if d != axis), other)]
    return int(np.prod(sizes, dtype=np.int64))


def _dask_sosfilt(sos, x, axis):
    sos, x, axis = _checked(sos, x, axis)
    graph = _Graph("sosfilt", sos, x, axis)
    finished = {}
    for other, keys in _blocks_of(x, axis):
        zero = _vexa.ChunkState(np.zeros(_lines_per_block(x, axis, other) * len(sos) * 2))
        finished[other] = graph.one_pass("sosfilt", other, keys, x.chunks[axis],
                                         [axis] * len(keys), zero, False)
    return _array(graph, x, axis, finished)


def _covering(keys, frames, needed):
    """The first of keys whose frames reach `needed` frames."""
    total = 0
    for count, key in enumerate(keys, 1):
        total += frames[count - 1]
        if total >= needed:
            return keys[:count]
    return keys


def _after(graph, x, step, keys):
    """x read anew (a clone of its graph) once the tasks at keys are done: a pass reads its
    blocks only when the states it needs are there, rather than holding them while they come."""
    key = graph.add(graph.key(step)[0], _done, *keys)
    states = HighLevelGraph.from_collections(key, dict(graph.tasks), dependencies=[x])
    return bind(x, Delayed(key, states), seed=graph.token + step)


def _done(*_):
    return None


def _dask_sosfiltfilt(sos, x, axis, padtype, padlen):
    """Three passes over the blocks, of which only states are kept between passes, so that no
    task holds samples while it waits for a state from the far end: the forward pass's end
    states (its start states carried from them), the backward pass's (each block's forward
    output recomputed from its start state), then each block's output from both passes' start
    states. Each pass reads the input anew once the states it needs are known, as a store
    larger than memory is read."""
    sos, x, axis = _checked(sos, x, axis)
    edge = _sections._pad_length(sos, x.shape[axis], padtype, padlen)
    unit = _sections.unit_steady_state(sos, "tdf2")
    graph = _Graph("sosfiltfilt", sos, x, axis, padtype, edge)
    padded = edge > 0 and padtype is not None
    key = graph.key
    frames, axes = list(x.chunks[axis]), [axis] * len(x.chunks[axis])
    if padded:
        frames, axes = [edge] + frames + [edge], [None] + axes + [None]
    m = len(frames)
    pads, forward, backward = {}, {}, {}

    def blocks(reading, other):
        keys = dict(_blocks_of(reading, axis))[other]
        return [pads[other][0]] + keys + [pads[other][1]] if padded else keys

    for other, keys in _blocks_of(x, axis):
        if padded:
            counts = list(x.chunks[axis])
            pads[other] = (
                graph.add(key("front", *other), _front, padtype, edge, axis,
                          *_covering(keys, counts, edge + 1)),
                graph.add(key("back", *other), _back, padtype, edge, axis,
                          *_covering(keys[::-1], counts[::-1], edge + 1)[::-1]))
        read = blocks(x, other)
        states = [graph.add(key("forward-start", *other, 0), _steady_start, unit, read[0],
                            axes[0])]
        for i in range(m - 1):
            end = graph.add(key("forward-end", *other, i), _end_state, sos, read[i], axes[i])
            states.append(graph.add(key("forward-start", *other, i + 1), _carry, sos, states[i],
                                    end, frames[i]))
        forward[other] = states
    second = _after(graph, x, "forward-done", [s for v in forward.values() for s in v])
    for other in forward:
        read = blocks(second, other)
        ends = [graph.add(key("backward-end", *other, i), _backward_end, sos, read[i], axes[i],
                          forward[other][i]) for i in range(m)]
        states = [None] * m
        last = graph.add(key("backward-last", *other), operator.getitem, ends[-1], 1)
        states[-1] = graph.add(key("backward-start", *other, m - 1), _settled, unit, last)
        for i in range(m - 1, 0, -1):
            end = graph.add(key("backward-state", *other, i), operator.getitem, ends[i], 0)
            states[i - 1] = graph.add(key("backward-start", *other, i - 1), _carry, sos,
                                      states[i], end, frames[i])
        backward[other] = states
    third = _after(graph, second, "backward-done", [s for v in backward.values() for s in v])
    finished = {}
    for other in forward:
        read = blocks(third, other)
        done = [graph.add(key("zero-phase", *other, i), _zero_phase, sos, read[i], axes[i],
                          forward[other][i], backward[other][i]) for i in range(m)]
        finished[other] = done[1:-1] if padded else done
    return _array(graph, x, axis, finished, [x, second, third])


def _along_dim(function, in_memory, sos, x, dim, **options):
    """function over a DataArray along `dim` (dask-backed: a dask-backed DataArray; in memory:
    filtered in memory), or over an array along options' axis."""
    if dim is None:
        return function(sos, x, **options)
    try:
        import xarray
    except ImportError:
        raise TypeError("dim= names a dimension of an xarray DataArray: xarray is not "
                        "installed") from None
    if not isinstance(x, xarray.DataArray):
        raise TypeError(f"dim= names a dimension of an xarray DataArray, not of "
                        f"{type(x).__name__}")
    options["axis"] = x.get_axis_num(dim)
    data = x.data
    if isinstance(data, da.Array):
        return x.copy(data=function(sos, data, **options))
    return x.copy(data=in_memory(sos, data, **options))


def sosfilt(sos, x, axis=-1, dim=None):
    """scipy.signal.sosfilt of a dask array along `axis` from the zero state: a dask array (float64)
    with x's chunks, exact within rounding (1e-12 of one call on the whole array), in a graph
    without a rechunk. An xarray DataArray is filtered along its dimension `dim`.

    Raises ValueError for sections refused as by vexa.sosfilt, an axis of unknown chunk lengths
    or a chunk of no frames (the library's message); TypeError for complex samples. A sample
    that is not finite stops the computation with the library's ValueError.

    Example
    -------
    >>> y = vexa.dask.sosfilt(sos, da.from_zarr("in.zarr"), axis=0)
    """
    return _along_dim(_dask_sosfilt, _sections.sosfilt, sos, x, dim, axis=axis)


def sosfiltfilt(sos, x, axis=-1, padtype="odd", padlen=None, dim=None):
    """scipy.signal.sosfiltfilt of a dask array along `axis`: the pads (scipy's pad types and
    default length) only at the signal's two ends, each pass from the steady state of its first
    sample; a dask array (float64) with x's chunks, without a rechunk. An xarray DataArray is
    filtered along its dimension `dim`.

    Raises as `sosfilt`, and ValueError for an unknown padtype or a signal not longer than the
    pad (scipy's messages).

    Example
    -------
    >>> y = vexa.dask.sosfiltfilt(sos, temperature, dim="time")
    """
    return _along_dim(_dask_sosfiltfilt, _sections.sosfiltfilt, sos, x, dim, axis=axis,
                      padtype=padtype, padlen=padlen)
