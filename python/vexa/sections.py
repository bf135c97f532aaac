"""Whole signals through second-order sections, with scipy.signal's calls and results: sosfilt
(any axis, zi and zf), sosfilt_zi, sosfiltfilt (every pad type) and filtfilt for a Filter.
sosfilt runs scipy's transposed Direct Form II from scipy's state, in scipy's number types:
float64 (and complex128 through real sections) on the engine's kernels, which flush denormal
numbers to zero as all processing does; other types in their own arithmetic. filtfilt runs on the library's handles,
without the anti-denormal offset."""

import math

import numpy as np

from . import _vexa, checks, names
from .filters import Filter


def _to_last(a, axis):
    """a with `axis` moved last (moveaxis costs more than a short signal's filtering)."""
    return a if axis == a.ndim - 1 else np.moveaxis(a, axis, -1)


def _from_last(a, axis):
    return a if axis == a.ndim - 1 else np.moveaxis(a, -1, axis)


def _sections(sos):
    """sos as an (n, 6) array of numbers (one section may be given 1-D, as scipy takes it), its
    values refused as from_sections refuses them: none, a0 == 0, a value not finite."""
    a = checks.number_array(sos, "sos")
    if a.ndim == 1:
        a = a[None]
    if a.ndim != 2 or a.shape[1] != 6:
        raise ValueError("sos must be an array of shape (n_sections, 6): b0 b1 b2 a0 a1 a2")
    if a.dtype.kind == "O":
        a = checks.object_numbers(a, "sos")
    # A complex section is finite, and its a0 zero, where its magnitudes are.
    _vexa.check_sections(np.abs(a) if a.dtype.kind == "c" else a)
    return a


# The number types the step runs in, as scipy's; the others (bool, integers, float16) are
# filtered in float64, as the module always has.
_COMPUTED = frozenset("fdgFDG")


def _computing_type(*arrays):
    dtype = np.result_type(*arrays)
    return dtype.newbyteorder("=") if dtype.char in _COMPUTED else np.dtype(np.float64)


def _moved_zi(zi, axis):
    """The axes that take scipy's zi (n, ..., 2, ...) to (..., n, 2), the lines' order."""
    rest = [d for d in range(zi.ndim) if d not in (0, axis + 1)]
    return rest + [0, axis + 1]


def _parallel_run(sos, lines, state, workers):
    """lines (channels, frames) float64 through real sections in the transposed Direct Form II
    from the states (channels, sections, 2), both updated, the work shared over `workers`
    threads: one signal split in time, many given whole to each thread."""
    handle = _vexa.from_sections(sos, lines.shape[0], _vexa.Structure.TransposedDirectFormII)
    handle.denormal_offset = False
    handle.state = state
    handle.process_parallel_(lines if lines.shape[0] > 1 else lines[0], workers)
    state[...] = handle.state


def sosfilt(sos, x, axis=-1, zi=None, workers=None):
    """Filters x along an axis through second-order sections from a given or zero state: the
    signature, results and number types of scipy.signal.sosfilt.

    Parameters
    ----------
    sos : array_like (n_sections, 6)
        b0 b1 b2 a0 a1 a2 rows, as scipy's (rows with a0 != 1 are normalised); real or complex.
    x : array_like
        Any number of dimensions; every line along `axis` is one signal. Real, complex or
        objects (numbers).
    axis : int
        The axis that runs along time.
    zi : array_like, optional
        The initial state, of shape (n_sections, ..., 2, ...): x's shape with the `axis`
        dimension replaced by 2, after a leading n_sections. scipy's transposed-form state,
        any values: as `sosfilt_zi` gives it, or a previous call returned as zf.
    workers : int, optional
        Threads to share the work over (None: one; -1: every core). One long signal is split
        into chunks filtered side by side and joined exactly (within 1e-12 of the one-thread
        result, not its bits); several signals go whole to each thread. Real float64 runs only:
        other number types run on one thread.

    Returns
    -------
    y : numpy.ndarray
        x's shape, in scipy's type: that of sos, x and zi together (float32 only where all
        three are float32; float64 for integers; complex where one is complex; object arrays
        give object arrays).
    zf : numpy.ndarray
        Only when zi is given: the final state in zi's layout, to pass as zi to the next block.
        Blocks chained so give one call's output bit for bit. y and zf equal scipy's bit for bit,
        but for denormal numbers (below 2.2e-308), which float64 and complex128 runs flush to
        zero.

    Raises
    ------
    ValueError
        In scipy's order: x 0-D; sos not (n, 6), or refused (a0 == 0, a value not finite); zi
        of the wrong shape. numpy.AxisError for an axis out of range (before zi); TypeError for
        values that are not numbers.

    Example
    -------
    >>> zi = vexa.sosfilt_zi(sos) * x[0]
    >>> y, zf = vexa.sosfilt(sos, x, zi=zi)
    """
    x = checks.signal_array(x)
    given = checks.number_array(sos, "sos")
    sos = _sections(given)
    axis = checks.axis_index(axis, x.ndim)
    workers = checks.workers(workers)
    if zi is not None:
        zi = checks.number_array(zi, "zi")
    objects = "O" in (given.dtype.kind, x.dtype.kind, "" if zi is None else zi.dtype.kind)
    if objects:
        x = checks.object_numbers(x)
        zi = None if zi is None else checks.object_numbers(zi, "zi")
    dtype = _computing_type(sos, x) if zi is None else _computing_type(sos, x, zi)
    n = sos.shape[0]
    expected = (n,) + x.shape[:axis] + (2,) + x.shape[axis + 1:]
    if zi is not None and zi.shape != expected:
        raise ValueError(f"zi must have shape {expected}, not {zi.shape}")
    y = np.array(_to_last(x, axis), dtype, order="C")
    lines = y.reshape(math.prod(y.shape[:-1]), y.shape[-1])
    if zi is None:
        state = np.zeros((lines.shape[0], n, 2), dtype)
    else:
        order = _moved_zi(zi, axis)
        state = np.array(zi.transpose(order), dtype, order="C")
        moved_shape = state.shape
        state = state.reshape(lines.shape[0], n, 2)
    if y.size and workers > 1 and dtype == np.float64 and sos.dtype.kind != "c":
        _parallel_run(np.ascontiguousarray(sos, np.float64), lines, state, workers)
    elif y.size:
        # Real sections run complex128 samples on the engine, part by part.
        sections = np.dtype(np.float64) if dtype.char in "dD" and sos.dtype.kind != "c" else dtype
        _vexa.sosfilt_(np.ascontiguousarray(sos, sections), lines, state)
    y = _from_last(y, axis)
    if zi is None:
        return y.astype(object) if objects else y
    zf = state.reshape(moved_shape).transpose(np.argsort(order))
    return (y.astype(object), zf.astype(object)) if objects else (y, zf)


def sosfilt_zi(sos):
    """The initial state, in scipy's layout (n_sections, 2), of the step response's steady
    state: `sosfilt(sos, x, zi=sosfilt_zi(sos) * x[0])` starts without a transient for a signal
    that starts at x[0]. scipy.signal.sosfilt_zi, in the sections' number type (float64 for
    integers, object for objects; long double and complex as given).

    Raises ValueError for sections refused as in `sosfilt`, or for a section with a pole at
    z = 1 (no steady state).

    Example
    -------
    >>> zi = vexa.sosfilt_zi(sos)
    """
    given = checks.number_array(sos, "sos")
    sos = _sections(given)
    dtype = _computing_type(sos)
    normalized = sos.astype(dtype) / sos[:, 3:4].astype(dtype)
    zi = np.empty((normalized.shape[0], 2), dtype)
    scale = dtype.type(1)
    for k, (b0, b1, b2, _, a1, a2) in enumerate(normalized):
        if 1 + a1 + a2 == 0:
            raise ValueError(f"section {k} has a pole at z = 1: there is no steady state")
        y = scale * (b0 + b1 + b2) / (1 + a1 + a2)
        zi[k] = scale * (b1 + b2) - (a1 + a2) * y, scale * b2 - a2 * y
        scale = y
    return zi.astype(object) if given.dtype.kind == "O" else zi


_PADS = {
    "odd": lambda x, n: np.concatenate(
        [2 * x[..., :1] - x[..., n:0:-1], x, 2 * x[..., -1:] - x[..., -2:-n - 2:-1]], axis=-1),
    "even": lambda x, n: np.concatenate(
        [x[..., n:0:-1], x, x[..., -2:-n - 2:-1]], axis=-1),
    "constant": lambda x, n: np.concatenate(
        [np.repeat(x[..., :1], n, axis=-1), x, np.repeat(x[..., -1:], n, axis=-1)], axis=-1),
}


def default_padlen(sos):
    """sosfiltfilt's pad length: three times the taps, 2 per section and 1, less one per
    first-order section (as scipy counts them)."""
    sos = np.asarray(sos)
    taps = 2 * len(sos) + 1 - min(int((sos[:, 2] == 0).sum()), int((sos[:, 5] == 0).sum()))
    return 3 * taps


def unit_steady_state(sos, structure="df2"):
    """The state (sections, 2) in `structure` after a constant input of 1 settled (Direct Form
    II histories by default)."""
    handle = _vexa.from_sections(sos, 1, names.structure(structure))
    try:
        handle.steady_state(1.0)
    except RuntimeError as e:  # a property of the sections given: an argument
        raise ValueError(str(e)) from None
    return handle.state[0]


def _pad_length(sos, frames, padtype, padlen):
    """The samples added at each end, checked as scipy checks them."""
    if padtype not in ("odd", "even", "constant", None):
        raise ValueError(f"Unknown value '{padtype}' given to padtype.  padtype must be 'even', "
                         "'odd', 'constant', or None.")
    edge = 0 if padtype is None else default_padlen(sos) if padlen is None else \
        checks.integer(padlen, "padlen")
    if frames <= edge:
        raise ValueError("The length of the input vector x must be greater than padlen, which "
                         f"is {edge}.")
    return edge


def _forward_backward(sos, x, edge, padtype, workers=None):
    """Zero-phase filtering of x along its last axis, as scipy's: the ends extended, then
    forward and backward through sosfilt, each pass from the steady state of its first sample."""
    extended = _PADS[padtype](x, edge) if padtype is not None and edge > 0 else x
    zi = sosfilt_zi(sos).reshape((len(sos),) + (1,) * (x.ndim - 1) + (2,))
    y, _ = sosfilt(sos, extended, zi=zi * extended[..., :1], workers=workers)
    y, _ = sosfilt(sos, y[..., ::-1], zi=zi * y[..., -1:], workers=workers)
    y = y[..., ::-1]
    return y[..., edge:y.shape[-1] - edge] if padtype is not None and edge > 0 else y


def sosfiltfilt(sos, x, axis=-1, padtype="odd", padlen=None, workers=None):
    """Zero-phase filtering: forward, then backward, each pass from the steady state of its
    first sample, the ends extended first. scipy.signal.sosfiltfilt's signature, results and
    number types.

    Parameters
    ----------
    sos : array_like (n_sections, 6)
        Real or complex, as for `sosfilt`.
    x : array_like
        Any number of dimensions; every line along `axis` is one signal. Real, complex or
        objects (numbers).
    axis : int
    padtype : "odd", "even", "constant" or None
        How the ends are extended: reflected about the end sample, mirrored, repeated, or not
        at all.
    padlen : int, optional
        Samples added at each end; by default 3 * (2 * n_sections + 1), less the first-order
        sections (as scipy counts).
    workers : int, optional
        Threads for both passes, as for `sosfilt`.

    Returns
    -------
    numpy.ndarray
        x's shape, in the type `sosfilt` gives for sos and x (float64 for float32 x through
        float64 sections, as scipy).

    Raises
    ------
    ValueError
        In scipy's order: sections refused as in `sosfilt`; x 0-D; an unknown padtype, or x not
        longer than the pad length along axis (scipy's messages); a section with a pole at
        z = 1.

    Example
    -------
    >>> y = vexa.sosfiltfilt(sos, x, padtype="even")
    """
    given = checks.number_array(sos, "sos")
    sos = _sections(given)
    x = checks.signal_array(x)
    axis = checks.axis_index(axis, x.ndim)
    workers = checks.workers(workers)
    edge = _pad_length(sos, x.shape[axis], padtype, padlen)
    objects = given.dtype.kind == "O" or x.dtype.kind == "O"
    if x.dtype.kind == "O":
        x = checks.object_numbers(x)
    elif x.dtype.kind in "biu":  # extended in float64: an integer pad could wrap around
        x = x.astype(np.float64)
    y = _from_last(_forward_backward(sos, _to_last(x, axis), edge, padtype, workers), axis)
    return y.astype(object) if objects else y


def filtfilt(f, x, padlen=None):
    """Zero-phase filtering through a Filter's sections on the library's handle, as
    `vexa filter --zero-phase` runs it: `sosfiltfilt(f.sections, x, padtype="odd",
    padlen=padlen)` along the last axis within rounding, with Filter.process's number types.
    f's own state is neither used nor changed, and x may have any channel count.

    Parameters
    ----------
    f : Filter
    x : array_like
        Real samples: 1-D, or (channels, frames) (any leading dimensions).
    padlen : int, optional
        As for `sosfiltfilt`.

    Returns
    -------
    numpy.ndarray
        x's shape; float32 for float32 x, float64 otherwise.

    Raises
    ------
    TypeError if f is not a Filter or x not real; otherwise as `sosfiltfilt`.

    Example
    -------
    >>> y = vexa.filtfilt(f, stereo)
    """
    if not isinstance(f, Filter):
        raise TypeError(f"f must be a vexa.Filter, not {type(f).__name__}")
    x = checks.real_array(x)
    if x.ndim == 0:
        raise ValueError("x must be at least 1-D")
    sos = f.sections
    edge = _pad_length(sos, x.shape[-1], "odd", padlen)
    planar = np.asarray(x, dtype=np.float64).reshape(-1, x.shape[-1])
    extended = _PADS["odd"](planar, edge) if edge > 0 else planar
    y = np.array(extended, order="C")
    settled = unit_steady_state(sos)
    for _ in range(2):
        handle = _vexa.from_sections(sos, y.shape[0])
        handle.denormal_offset = False
        handle.state = settled[None] * y[:, :1, None]
        handle.process_(y if y.shape[0] > 1 else y[0])
        y = np.ascontiguousarray(y[:, ::-1])
    y = y[:, edge:y.shape[1] - edge] if edge > 0 else y
    return y.reshape(x.shape).astype(np.float32 if x.dtype == np.float32 else np.float64,
                                     copy=False)
