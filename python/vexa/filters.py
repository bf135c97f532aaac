"""Designed filters and section lists on numpy arrays."""

import numpy as np

from . import _vexa, names

# The designs' sample rate (Hz) when none is set.
DEFAULT_SAMPLE_RATE = 44100.0

_KEPT_TYPES = (np.float64, np.float32, np.int32)


def _real(x):
    a = np.asarray(x)
    if np.iscomplexobj(a):  # converting would drop the imaginary parts
        raise TypeError("complex samples: filter the real and imaginary parts as two channels")
    return a


def _fresh_samples(x):
    """A C-contiguous copy of x: float64, float32 and int32 kept, anything else as float64."""
    a = _real(x)
    dtype = np.dtype(a.dtype.type) if a.dtype.type in _KEPT_TYPES else np.dtype(np.float64)
    return np.array(a, dtype=dtype, order="C", copy=True)


class Filter:
    """A running filter: a design, or given sections, with the state of each channel.

    Samples are 1-D for one channel or (channels, frames); float32, float64 and int32 keep their
    dtype (computed in double; int32 results saturate), other dtypes are filtered as float64.
    Frequencies are in Hz, relative to `sample_rate`.
    """

    def __init__(self, handle, family, filter_type, sample_rate):
        self._handle = handle
        self._family = family
        self._filter_type = filter_type
        self._sample_rate = float(sample_rate)

    def __repr__(self):
        what = f"{self._family} {self._filter_type}" if self._family else "sections"
        return f"<vexa.Filter {what}, {self.channels} channel(s), {len(self.sections)} section(s)>"

    @property
    def family(self):
        """The family's canonical name, None for a filter made from sections."""
        return self._family

    @property
    def filter_type(self):
        """The type's canonical name, None for a filter made from sections."""
        return self._filter_type

    @property
    def channels(self):
        return self._handle.channels

    @property
    def structure(self):
        """How the sections run: "df2" (Direct Form II), "tdf2" (transposed) or "svf"
        (state-variable, for swept and modulated filters)."""
        return names.name_of(self._handle.structure)

    @property
    def ramp_frames_left(self):
        """Frames left in the ramp of the last redesign (0 when none runs)."""
        return self._handle.ramp_frames_left

    @property
    def sample_rate(self):
        """Hz; the frequencies of response() and group_delay() are relative to it."""
        return self._sample_rate

    @property
    def parameters(self):
        """The parameters set for the design, by snake-case name."""
        return self._handle.parameters

    @property
    def sections(self):
        """float64 array (n, 6) of b0 b1 b2 a0 a1 a2 rows (a0 = 1), in processing order."""
        return self._handle.sections

    @property
    def zpk(self):
        """(zeros, poles, gain) of H(z) = gain * prod(z - zeros) / prod(z - poles)."""
        return self._handle.zpk

    def process(self, x):
        """Filters x, keeping each channel's state for the next call; returns a new array."""
        y = _fresh_samples(x)
        self._handle.process_(y)
        return y

    def process_(self, x):
        """Filters a float64, float32 or int32 array in place (each channel's frames contiguous)."""
        self._handle.process_(x)

    def reset(self):
        """Zeroes every channel's history; the design and the parameters are kept."""
        self._handle.reset()

    def steady_state(self, value):
        """Sets every channel to the state a constant input `value` would have settled to."""
        self._handle.steady_state(value)

    def redesign(self, ramp=0, **parameters):
        """Designs again with these parameters changed and the others kept; the state is kept.

        With ramp > 0 the running sections move to the new design linearly over the next `ramp`
        frames, in the structure's own parameters (click-free with structure "svf"); the order
        cannot change during a ramp (RuntimeError)."""
        merged = {**self._handle.parameters, **parameters}
        self._handle.redesign(merged, int(ramp))
        self._sample_rate = merged.get("sample_rate", self._sample_rate)

    @property
    def denormal_offset(self):
        """The alternating anti-denormal offset (on by default); off, zeros in give zeros out."""
        return self._handle.denormal_offset

    @denormal_offset.setter
    def denormal_offset(self, enabled):
        self._handle.denormal_offset = bool(enabled)

    def response(self, frequencies_hz):
        """The complex frequency response at each frequency (Hz)."""
        return self._handle.response(np.asarray(frequencies_hz, dtype=float) / self._sample_rate)

    def group_delay(self, frequencies_hz):
        """The group delay in samples at each frequency (Hz)."""
        return self._handle.group_delay(
            np.asarray(frequencies_hz, dtype=float) / self._sample_rate)


def design(family, filter_type, *, channels=1, structure="df2", **parameters):
    """Designs a filter of a family and type from snake-case parameters (Hz, dB, radians),
    running in a structure: "df2" (default), "tdf2" or "svf"."""
    family_value, type_value = names.family(family), names.filter_type(filter_type)
    handle = _vexa.create(family_value, type_value, parameters, channels,
                          names.structure(structure))
    family_name, type_name = names.name_of(family_value), names.name_of(type_value)
    if not handle.has_filter:
        raise ValueError(f"the {family_name} family does not offer the filter type {type_name}")
    return Filter(handle, family_name, type_name,
                  parameters.get("sample_rate", DEFAULT_SAMPLE_RATE))


def from_sections(sos, channels=1, sample_rate=1.0, structure="df2"):
    """A filter running given (n, 6) sections, e.g. scipy's "sos"; rows with a0 != 1 are
    normalised. sample_rate (Hz) only scales the frequencies of response() and group_delay()."""
    if not sample_rate > 0 or not np.isfinite(sample_rate):
        raise ValueError(f"sample_rate must be a finite number of Hz above 0, not {sample_rate!r}")
    return Filter(_vexa.from_sections(sos, channels, names.structure(structure)), None, None,
                  sample_rate)


def sosfilt(sos, x):
    """Filters x through the sections from a fresh state, without the anti-denormal offset
    (scipy.signal.sosfilt without zi); x is 1-D or (channels, frames)."""
    y = _fresh_samples(x)
    handle = _vexa.from_sections(sos, y.shape[0] if y.ndim == 2 else 1)
    handle.denormal_offset = False
    handle.process_(y)
    return y


def filtfilt(f, x, padlen=None):
    """Zero-phase filtering of a 1-D signal through f's sections (scipy's sosfiltfilt with
    padtype "odd"); returns float64. f's own state is neither used nor changed."""
    y = np.array(_real(x), dtype=np.float64, order="C", copy=True)
    _vexa.forward_backward_(f._handle, y, padlen)
    return y


def design_for(family, filter_type, sample_rate, pass_hz, stop_hz, pass_db, stop_db):
    """The lowest-order design of the family meeting the requirements, as keywords for
    vexa.design(**...). Band types take pairs: pass_hz=(lo, hi), stop_hz=(lo, hi)."""
    family_value, type_value = names.family(family), names.filter_type(filter_type)
    parameters = _vexa.design_for(family_value, type_value, sample_rate,
                                  np.atleast_1d(pass_hz).astype(float).tolist(),
                                  np.atleast_1d(stop_hz).astype(float).tolist(), pass_db, stop_db)
    return {"family": names.name_of(family_value), "filter_type": names.name_of(type_value),
            **parameters}
