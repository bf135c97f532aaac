"""Whole signals through second-order sections, with scipy.signal's calls and results: sosfilt
(any axis, zi and zf), sosfilt_zi, sosfiltfilt (every pad type) and filtfilt for a Filter.
Sections run on the library's handles, without the anti-denormal offset."""

import math

import numpy as np

from . import _vexa, checks, names
from .filters import Filter


def _to_last(a, axis):
    """a with `axis` moved last (moveaxis costs more than a short signal's filtering)."""
    return a if axis == a.ndim - 1 else np.moveaxis(a, axis, -1)


def _from_last(a, axis):
    return a if axis == a.ndim - 1 else np.moveaxis(a, -1, axis)


def _result_dtype(x):
    """float32 stays float32; everything else is filtered into float64, as scipy does."""
    return np.float32 if x.dtype == np.float32 else np.float64


def _to_transposed_matrices(normalized):
    """The matrices M with s = M w from a section's Direct Form II histories w = (w[n-1],
    w[n-2]) to the transposed form's state s = (z1, z2) that scipy's zi holds, one per section
    (normalised rows). Both produce the same next outputs."""
    b0, b1, b2, _, a1, a2 = normalized.T
    return np.stack([np.stack([b1 - b0 * a1, b2 - b0 * a2], axis=-1),
                     np.stack([b2 - b0 * a2, a1 * b2 - a2 * b1], axis=-1)], axis=-2)


def _run(sos, planar, history=None):
    """planar (channels, frames) float64 or float32, not empty, each row contiguous, filtered in
    place from the Direct Form II histories `history` (channels, sections, 2), or zero; returns
    the handle."""
    handle = _vexa.from_sections(sos, planar.shape[0])
    handle.denormal_offset = False
    if history is not None:
        handle.state = history
    handle.process_(planar if planar.shape[0] > 1 else planar[0])
    return handle


def sosfilt(sos, x, axis=-1, zi=None):
    """Filters x along an axis through second-order sections from a given or zero state: the
    signature and results of scipy.signal.sosfilt.

    Parameters
    ----------
    sos : array_like (n_sections, 6)
        b0 b1 b2 a0 a1 a2 rows, as scipy's.
    x : array_like
        Any number of dimensions; every line along `axis` is one signal.
    axis : int
        The axis that runs along time.
    zi : array_like, optional
        The initial state, of shape (n_sections, ..., 2, ...): x's shape with the `axis`
        dimension replaced by 2, after a leading n_sections (scipy's transposed-form layout, as
        `sosfilt_zi` gives it or a previous call returned as zf).

    Returns
    -------
    y : numpy.ndarray
        x's shape; float32 for float32 x, float64 otherwise.
    zf : numpy.ndarray
        Only when zi is given: the final state in zi's layout, to pass as zi to the next block.

    Raises
    ------
    ValueError
        sos not (n, 6) or refused (a0 == 0, a value not finite), zi of the wrong shape, x
        0-D. numpy.AxisError for an axis out of range; TypeError for complex samples.

    Example
    -------
    >>> zi = vexa.sosfilt_zi(sos) * x[0]
    >>> y, zf = vexa.sosfilt(sos, x, zi=zi)
    """
    sos = checks.sections_array(sos)
    x = checks.signal_array(x)
    axis = checks.axis_index(axis, x.ndim)
    moved = _to_last(x, axis)
    lines = moved.shape[:-1]
    channels = math.prod(lines)
    y = np.array(moved, dtype=_result_dtype(x), order="C")
    planar = y.reshape(channels, moved.shape[-1])
    if zi is None:
        if y.size:
            _run(sos, planar)
        return _from_last(y, axis)
    zi = np.asarray(checks.real_array(zi), dtype=np.float64)
    expected = (sos.shape[0],) + x.shape[:axis] + (2,) + x.shape[axis + 1:]
    if zi.shape != expected:
        raise ValueError(f"zi must have shape {expected}, not {zi.shape}")
    if not y.size:  # no samples: the state stays as it was
        return _from_last(y, axis), zi.copy()
    normalized = _vexa.from_sections(sos, 1).sections
    # zi as (channels, sections, 2), a copy: the caller's zi is not changed.
    z = np.moveaxis(np.moveaxis(zi, axis + 1, -1).reshape(sos.shape[0], channels, 2), 0, 1).copy()
    done = _transposed_steps(normalized, planar, z, 2)
    to_transposed = _to_transposed_matrices(normalized)
    if done < planar.shape[1]:
        history = _histories(to_transposed, z)
        handle = _run(sos, planar[:, done:], history)
        z = np.einsum("kij,ckj->cki", to_transposed, handle.state)
    zf = np.moveaxis(np.moveaxis(z, 1, 0).reshape((sos.shape[0],) + lines + (2,)), -1, axis + 1)
    return _from_last(y, axis), np.ascontiguousarray(zf)


def _transposed_steps(normalized, planar, z, steps):
    """Runs the first `steps` frames of planar (channels, frames) in place in scipy's transposed
    form from its state z (channels, sections, 2), which is updated; returns the frames done.
    After two frames every part of a state that a first-order or pass-through section holds
    beyond what its Direct Form II histories can (z2 != 0, or z1 of a pure gain) has passed."""
    steps = min(steps, planar.shape[1])
    for t in range(steps):
        x = planar[:, t].astype(np.float64)
        for k, (b0, b1, b2, _, a1, a2) in enumerate(normalized):
            y = b0 * x + z[:, k, 0]
            z[:, k, 0] = b1 * x - a1 * y + z[:, k, 1]
            z[:, k, 1] = b2 * x - a2 * y
            x = y
        planar[:, t] = x
    return steps


def _histories(to_transposed, z):
    """The Direct Form II histories (channels, sections, 2) whose transposed state is z. A state
    no histories give (a section whose zero cancels a pole holds a mode its direct form cannot)
    is refused rather than run wrongly."""
    history = np.einsum("kij,ckj->cki", np.linalg.pinv(to_transposed), z)
    residual = np.abs(np.einsum("kij,ckj->cki", to_transposed, history) - z)
    if np.any(residual > 1e-9 * (np.abs(z).max(initial=0.0) + 1e-300)):
        raise ValueError("zi holds a state these sections cannot run from (a zero that cancels a "
                         "pole leaves a mode the sections' direct form does not have)")
    return history


def sosfilt_zi(sos):
    """The initial state, in scipy's layout (n_sections, 2), of the step response's steady
    state: `sosfilt(sos, x, zi=sosfilt_zi(sos) * x[0])` starts without a transient for a signal
    that starts at x[0]. scipy.signal.sosfilt_zi.

    Raises ValueError for sections that are not (n, 6), or for a section with a pole at z = 1
    (no steady state).

    Example
    -------
    >>> zi = vexa.sosfilt_zi(sos)
    """
    normalized = _vexa.from_sections(checks.sections_array(sos), 1).sections
    zi = np.empty((normalized.shape[0], 2))
    scale = 1.0
    for k, (b0, b1, b2, _, a1, a2) in enumerate(normalized):
        if 1.0 + a1 + a2 == 0.0:
            raise ValueError(f"section {k} has a pole at z = 1: there is no steady state")
        y = scale * (b0 + b1 + b2) / (1.0 + a1 + a2)
        zi[k] = scale * (b1 + b2) - (a1 + a2) * y, scale * b2 - a2 * y
        scale = y
    return zi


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


def _forward_backward(sos, planar, edge, padtype):
    """Zero-phase filtering of planar (channels, frames) float64 lines; a new array."""
    extended = _PADS[padtype](planar, edge) if padtype is not None and edge > 0 else planar
    y = np.array(extended, dtype=np.float64, order="C")
    settled = unit_steady_state(sos)
    for _ in range(2):
        _run(sos, y, settled[None] * y[:, :1, None])
        y = np.ascontiguousarray(y[:, ::-1])
    return y[:, edge:y.shape[1] - edge] if padtype is not None and edge > 0 else y


def sosfiltfilt(sos, x, axis=-1, padtype="odd", padlen=None):
    """Zero-phase filtering: forward, then backward, each pass from the steady state of its
    first sample, the ends extended first. scipy.signal.sosfiltfilt's signature and results.

    Parameters
    ----------
    sos : array_like (n_sections, 6)
    x : array_like
        Any number of dimensions; every line along `axis` is one signal.
    axis : int
    padtype : "odd", "even", "constant" or None
        How the ends are extended: reflected about the end sample, mirrored, repeated, or not
        at all.
    padlen : int, optional
        Samples added at each end; by default 3 * (2 * n_sections + 1), less the first-order
        sections (as scipy counts).

    Returns
    -------
    numpy.ndarray
        x's shape; float32 for float32 x, float64 otherwise.

    Raises
    ------
    ValueError
        An unknown padtype, or x not longer than the pad length along axis (scipy's messages);
        sections refused as in `sosfilt`, or with a pole at z = 1.

    Example
    -------
    >>> y = vexa.sosfiltfilt(sos, x, padtype="even")
    """
    sos = checks.sections_array(sos)
    x = checks.signal_array(x)
    axis = checks.axis_index(axis, x.ndim)
    if padtype not in ("odd", "even", "constant", None):
        raise ValueError(f"Unknown value '{padtype}' given to padtype.  padtype must be 'even', "
                         "'odd', 'constant', or None.")
    edge = 0 if padtype is None else default_padlen(sos) if padlen is None else \
        checks.integer(padlen, "padlen")
    if x.shape[axis] <= edge:
        raise ValueError("The length of the input vector x must be greater than padlen, which "
                         f"is {edge}.")
    moved = _to_last(x, axis)
    planar = np.asarray(moved, dtype=np.float64).reshape(-1, moved.shape[-1])
    y = _forward_backward(sos, planar, edge, padtype).reshape(moved.shape)
    return _from_last(y.astype(_result_dtype(x), copy=False), axis)


def filtfilt(f, x, padlen=None):
    """Zero-phase filtering through a Filter's sections: `sosfiltfilt(f.sections, x,
    padtype="odd", padlen=padlen)` along the last axis. f's own state is neither used nor
    changed, and x may have any channel count.

    Parameters
    ----------
    f : Filter
    x : array_like
        1-D, or (channels, frames).
    padlen : int, optional
        As for `sosfiltfilt`.

    Returns
    -------
    numpy.ndarray
        x's shape; float32 for float32 x, float64 otherwise.

    Raises
    ------
    TypeError if f is not a Filter; otherwise as `sosfiltfilt`.

    Example
    -------
    >>> y = vexa.filtfilt(f, stereo)
    """
    if not isinstance(f, Filter):
        raise TypeError(f"f must be a vexa.Filter, not {type(f).__name__}")
    return sosfiltfilt(f.sections, x, axis=-1, padtype="odd", padlen=padlen)
