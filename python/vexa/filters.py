"""Designed filters, and filters over given sections, running on numpy arrays.

Errors, everywhere in the module: an argument of the wrong type is a `TypeError` that names the
parameter and the type expected; a value the library refuses is a `ValueError` with the
library's message; a call the object's state does not allow (redesigning a filter made from
sections, a steady state that does not exist) is a `RuntimeError`; a channel count that does not
match the filter's is a `ValueError`.
"""

import warnings

import numpy as np

from . import _vexa, checks, names

# The designs' sample rate (Hz) when none is set.
DEFAULT_SAMPLE_RATE = 44100.0

# Predicted rounding noise (dB of full scale) above which a design or redesign warns; the
# library refuses designs above -60 dB.
PRECISION_WARNING_DB = -120.0


class PrecisionWarning(UserWarning):
    """A design whose rounding noise in double precision is predicted above -120 dB of full
    scale (`Filter.predicted_rounding_noise_db`): its output is good to that level only. Designs
    above -60 dB (output wrong by more than 0.1%) are refused with a ValueError.

    Example
    -------
    >>> import warnings
    >>> warnings.simplefilter("error", vexa.PrecisionWarning)   # refuse them instead
    """


def _warn_if_imprecise(f):
    """A PrecisionWarning, pointing at the caller's design or redesign, for a design whose
    predicted rounding noise is above PRECISION_WARNING_DB."""
    noise_db = f.predicted_rounding_noise_db
    if noise_db > PRECISION_WARNING_DB:
        warnings.warn(
            f"the {f.family} {f.filter_type} design's rounding noise in double precision is "
            f"predicted at {noise_db:.1f} dB of full scale (above {PRECISION_WARNING_DB:g} dB): "
            f"its output is good to about {10 ** (noise_db / 20):.1g} of full scale; a lower "
            "order or a wider transition is more precise", PrecisionWarning, stacklevel=3)

_KEPT_TYPES = (np.float64, np.float32, np.int32)

# The ramp shapes of `Filter.redesign` by name.
RAMP_SHAPES = {"linear": _vexa.RampShape.Linear, "exponential": _vexa.RampShape.Exponential}


def _fresh_samples(x):
    """A C-contiguous copy of x: float64, float32 and int32 kept, anything else as float64."""
    a = checks.real_array(x)
    dtype = np.dtype(a.dtype.type) if a.dtype.type in _KEPT_TYPES else np.dtype(np.float64)
    return np.array(a, dtype=dtype, order="C", copy=True)


def _checked_parameters(family_value, type_value, parameters):
    """The parameters as the library takes them: names known, types right, each one read by the
    design (a parameter it ignores would be silently dropped)."""
    checked = {}
    for name, value in parameters.items():
        if name not in names.PARAMETERS:
            raise TypeError(f"unknown filter parameter '{name}'")
        if name == "norm":
            if not isinstance(value, str):
                raise TypeError(f"norm must be a name (str): \"mag\", \"phase\" or \"delay\", "
                                f"not {type(value).__name__}")
            checked[name] = value
            continue
        check = checks.integer if name == "order" else checks.number
        checked[name] = check(value, name)
    reads = [name for name, _, _ in parameters_read(family_value, type_value)]
    unread = [name for name in checked if name not in reads]
    if reads and unread:
        design_name = f"{names.name_of(family_value)} {names.name_of(type_value)}"
        raise TypeError(f"the {design_name} design does not read {', '.join(unread)}; it reads "
                        f"{', '.join(reads)}")
    return checked


def parameters_read(family, filter_type):
    """(name, required, default) of each parameter the design of the pair reads, in its order;
    default None for one it reads only when given (an elliptic design's stop_db); empty when
    the family does not offer the type."""
    return _vexa.parameters_read(names.family(family), names.filter_type(filter_type))


class FilterState(np.ndarray):
    """A filter's state as `Filter.state` reads it: a float64 array (channels, sections, 2) of
    each section's two state numbers in the filter's structure, which `structure` names ("df2":
    the Direct Form II histories (w[n-1], w[n-2]); "tdf2": the transposed form's two delays;
    "svf": the integrators' memories, band pass then low pass). Arithmetic on it keeps the
    name; a plain array has none, and is taken as the state of the filter it is given to.
    """

    def __array_finalize__(self, obj):
        self.structure = getattr(obj, "structure", None)

    def __reduce__(self):
        rebuild, args, state = super().__reduce__()
        return rebuild, args, (state, self.structure)

    def __setstate__(self, state):
        array_state, self.structure = state
        super().__setstate__(array_state)


class Filter:
    """A running filter: a design, or given sections, with the state of each channel.

    Made by `vexa.design` or `vexa.from_sections`, not directly. Samples are 1-D for one channel
    or (channels, frames); float32, float64 and int32 keep their dtype (computed in double;
    int32 results saturate), other dtypes are filtered as float64. Frequencies are in Hz,
    relative to `sample_rate`.

    A filter pickles with its design (or sections), channels, state, ramp in progress and offset
    switch, and the copy continues the signal bit for bit, a ramp included (with the offset on,
    its alternating sign starts afresh; after control signals, within rounding: the copy runs a
    fresh design of the last frame's values). One filter may be shared by threads: calls take turns, and every call that waits
    for another releases the GIL first.

    Example
    -------
    >>> f = vexa.design("butterworth", "lowpass", order=4, frequency=1000.0,
    ...                 sample_rate=48000.0)
    >>> y = f.process(np.ones(480))
    """

    def __init__(self, handle, family, filter_type, sample_rate):
        self._handle = handle
        self._warned_non_finite = False
        self._family = family
        self._filter_type = filter_type
        self._sample_rate = float(sample_rate)

    def __repr__(self):
        what = f"{self._family} {self._filter_type}" if self._family else "sections"
        return f"<vexa.Filter {what}, {self.channels} channel(s), {len(self.sections)} section(s)>"

    def __reduce__(self):
        if self._family is None:
            make = (from_sections, (self.sections,),
                    dict(channels=self.channels, sample_rate=self._sample_rate,
                         structure=self.structure))
        else:
            make = (design, (self._family, self._filter_type),
                    dict(channels=self.channels, structure=self.structure, **self.parameters))
        state, _, ramp = self._handle.checkpoint()
        return _restore, (make, state, self.denormal_offset, ramp, self.sections)

    @property
    def family(self):
        """The family's canonical name ("butterworth", ...), None for a filter from sections."""
        return self._family

    @property
    def filter_type(self):
        """The type's canonical name ("lowpass", ...), None for a filter from sections."""
        return self._filter_type

    @property
    def channels(self):
        """The number of channels, each with its own state."""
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
    def non_finite_channels(self):
        """Channels whose state is no longer finite since the filter was made, `reset` or a
        `state` assignment (a NaN or infinite input, or a direct form driven unstable by fast
        redesigns: "svf" stays bounded). Such a channel puts out NaN until then. The first time
        finite input gives such a channel, `process` and `process_` warn (RuntimeWarning), once
        per filter."""
        return self._handle.non_finite_channels

    @property
    def can_modulate(self):
        """True when `process` can take control signals (frequency=, and q= and gain= for rbj
        designs): structure "svf" and a design scaled in frequency from its prototype (every
        family but custom and notch)."""
        return self._handle.can_modulate

    def _controls(self, x, frequency, q, gain):
        """The control signals given, as float64 arrays of x's frame count (a number held over
        every frame), by name; None when none is given."""
        given = {name: value for name, value in (("frequency", frequency), ("q", q),
                                                 ("gain", gain)) if value is not None}
        if not given:
            return None
        if np.ndim(x) not in (1, 2):
            raise ValueError("samples must be 1-D or 2-D (channels, frames)")
        frames = np.shape(x)[-1]
        controls = {}
        for name, value in given.items():
            a = np.asarray(value)
            if a.dtype.kind not in "biuf":
                raise TypeError(f"{name} must be real numbers (one per frame), not {a.dtype}")
            if a.ndim == 0:
                a = np.broadcast_to(a, (frames,))
            elif a.ndim != 1 or a.shape[0] != frames:
                raise ValueError(f"{name} has shape {a.shape} and the samples {frames} frames: "
                                 "give one value per frame (or one number, held)")
            controls[name] = np.ascontiguousarray(a, dtype=np.float64)
        return controls

    def _run(self, samples, controls=None, workers=1):
        """Filters samples in place, following the control signals if there are any, or sharing
        the work over `workers` threads (1-D or C-contiguous (channels, frames) samples); warns
        the first time finite samples left a channel's state non-finite (the handle tells, from
        the count and the overflow flag, until then)."""
        watch = not self._warned_non_finite
        if controls is None and workers > 1:
            overflowed = self._handle.process_parallel_(samples, workers, 0, watch)
        elif controls is None:
            overflowed = self._handle.process_(samples, watch)
        else:
            overflowed = self._handle.process_modulated_(
                samples, controls.get("frequency"), controls.get("q"), controls.get("gain"), watch)
        if overflowed:
            self._warned_non_finite = True
            warnings.warn("finite input gave non-finite output: the "
                          f"{self.structure} filter overflowed (fast redesigns can drive the "
                          "direct forms unstable; structure=\"svf\" stays bounded); reset() "
                          "clears it", RuntimeWarning, stacklevel=3)

    @property
    def sample_rate(self):
        """Hz; the frequencies of response() and group_delay() are relative to it."""
        return self._sample_rate

    @property
    def parameters(self):
        """The parameters set for the design, by snake-case name (empty for sections)."""
        return self._handle.parameters

    @property
    def sections(self):
        """float64 array (n, 6) of b0 b1 b2 a0 a1 a2 rows (a0 = 1), in processing order."""
        return self._handle.sections

    @property
    def predicted_rounding_noise_db(self):
        """The rounding noise double precision adds at the output, predicted for the sections
        (run in Direct Form II), in dB relative to a full-scale white input: the RMS error of the
        output stays below it. Designs above -60 dB are refused; above -120 dB, `design` and
        `redesign` warn (`vexa.PrecisionWarning`). -inf for no sections, inf for a pole on or
        outside the unit circle.

        Example
        -------
        >>> f.predicted_rounding_noise_db      # -101.8 for a Chebyshev I low pass of order 50
        """
        return self._handle.predicted_rounding_noise_db

    @property
    def zpk(self):
        """(zeros, poles, gain) of H(z) = gain * prod(z - zeros) / prod(z - poles)."""
        return self._handle.zpk

    @property
    def state(self):
        """`FilterState`, a float64 array (channels, sections, 2): each section's two state
        numbers in this filter's structure, channel by channel, named by its `structure`.

        Assign an array of that shape to set it (a checkpoint, a copy of another filter's of the
        same design). A state read from a filter of the same structure, or a plain array, is
        taken bit for bit; one read from another structure is converted through the sections,
        and the filter continues the signal within rounding, or a ValueError says that this
        structure cannot continue it (a zero that cancels a pole holds a mode the other
        structure has not). Another shape is a ValueError, a value that is not finite a
        ValueError. A ramp in progress runs on; a pickle carries the ramp too.

        Example
        -------
        >>> g.state = f.state      # g continues f's signal (bit for bit in f's structure)
        """
        state = self._handle.state.view(FilterState)
        state.structure = self.structure
        return state

    @state.setter
    def state(self, value):
        values = np.asarray(checks.real_array(value), dtype=np.float64)
        structure = getattr(value, "structure", None)
        if structure is None or structure == self.structure:
            self._handle.state = values
        else:
            self._handle.restore(values, names.structure(structure), None)

    def process(self, x, frequency=None, q=None, gain=None):
        """Filters x, keeping each channel's state for the next call; with control signals, the
        design follows them frame by frame.

        Parameters
        ----------
        x : array_like
            1-D for one channel, (channels, frames) for several.
        frequency, q, gain : array_like, optional
            Control signals for a filter that `can_modulate`: one value per frame of x (a number
            is held over every frame), the same for every channel, or None for the design's
            own. frequency (Hz) moves the design as scaled in frequency (band types keep
            bandwidth_hz / frequency); q and gain (dB) only rbj designs. Afterwards the filter
            holds the design of the last frame's values. One tan per frame, no design: the cost
            of a few multiplies per section and sample (docs/modulation.md).

        Returns
        -------
        numpy.ndarray
            A new array of x's shape; float64, float32 and int32 keep their dtype, others become
            float64. An empty x gives an empty array.

        Raises
        ------
        ValueError
            x's channels differ from the filter's, or x is not 1-D or 2-D; a control signal
            whose length is not x's frame count, or a value the design cannot take (a frequency
            at or above half the sample rate, not finite), with the library's message (nothing
            is filtered then).
        RuntimeError
            1-D samples for a filter of several channels (give (channels, frames)); control
            signals for a filter that cannot modulate (see `can_modulate`).
        TypeError
            complex or non-numeric samples or control signals.

        Example
        -------
        >>> y = f.process(x)       # then f.process(next_block) continues the signal
        >>> f = vexa.design("elliptic", "lowpass", order=8, frequency=1000.0, ripple_db=0.5,
        ...                 stop_db=60.0, sample_rate=48000.0, structure="svf")
        >>> t = np.arange(len(x)) / 48000.0
        >>> y = f.process(x, frequency=1000.0 * 4.0 ** np.sin(2 * np.pi * 2.0 * t))
        """
        controls = self._controls(x, frequency, q, gain)
        y = _fresh_samples(x)
        if y.size or y.ndim not in (1, 2):
            self._run(y, controls)
        return y

    def process_(self, x, frequency=None, q=None, gain=None):
        """Filters x in place and returns None: a writable float64, float32 or int32 array
        whose channels' frames (or frames' channels, as audio files are read) are contiguous;
        with control signals as `process` takes them.

        Raises ValueError for a read-only array or another layout, TypeError for another dtype,
        as `process` otherwise.

        Example
        -------
        >>> f.process_(block.T)    # a (frames, channels) block from soundfile
        """
        controls = self._controls(x, frequency, q, gain)
        if np.ndim(x) in (1, 2) and np.size(x) == 0:
            return
        self._run(x, controls)

    def reset(self):
        """Zeroes every channel's history; the design, the parameters and the offset switch are
        kept."""
        self._handle.reset()

    def steady_state(self, value):
        """Sets every channel to the state a constant input `value` would have settled to, so
        that the next output for that input is the DC gain times it. During a ramp, the ramp
        ends first on the design it moves to: the state is that design's, which then runs.

        Raises ValueError for a value that is not finite or whose state would overflow (a gain
        at DC beyond double precision; 0 always gives the zero state), RuntimeError for a filter
        with a pole at z = 1 that DC reaches (it has no steady state).

        Example
        -------
        >>> f.steady_state(x[0])   # no start-up transient
        """
        self._handle.steady_state(checks.number(value, "value"))

    def redesign(self, ramp=0, shape="linear", **parameters):
        """Designs again with these parameters changed and the others kept; the state is kept.

        Parameters are keywords as for `vexa.design` (Hz, dB, radians). With ramp > 0 (frames)
        the running sections move to the new design over the next `ramp` frames, in the
        structure's own parameters (click-free with structure "svf"): linearly, or with
        shape="exponential" with the frequency moving evenly in octaves (a filter that
        `can_modulate` only, else RuntimeError; a pickle taken during such a ramp runs the design
        it moves to, not the rest of the ramp). A parameter the design
        does not read is a TypeError; a refused value a ValueError, and the filter is then left
        exactly as it was; a filter made from sections cannot be redesigned, nor the order
        changed during a ramp (RuntimeError).

        Example
        -------
        >>> f.redesign(frequency=2000.0)
        >>> f.redesign(ramp=480, frequency=4000.0)   # over 10 ms at 48 kHz
        >>> f.redesign(ramp=4800, shape="exponential", frequency=250.0)   # evenly in octaves
        """
        ramp = checks.integer(ramp, "ramp")
        if ramp < 0:
            raise ValueError(f"ramp must be 0 or more frames, not {ramp}")
        if not isinstance(shape, str):
            raise TypeError(f"shape must be a name (str): \"linear\" or \"exponential\", not "
                            f"{type(shape).__name__}")
        if shape.lower() not in RAMP_SHAPES:
            raise ValueError(f"unknown ramp shape {shape!r}; one of: linear, exponential")
        if self._family is None:
            raise RuntimeError("a filter made from sections has no design to redesign")
        checked = _checked_parameters(names.family(self._family),
                                      names.filter_type(self._filter_type), parameters)
        merged = {**self._handle.parameters, **checked}
        self._handle.redesign(merged, ramp, RAMP_SHAPES[shape.lower()])
        self._sample_rate = merged.get("sample_rate", self._sample_rate)
        _warn_if_imprecise(self)

    @property
    def denormal_offset(self):
        """The alternating anti-denormal offset (off by default: processing flushes denormals
        to zero instead, and zeros in give zeros out). True adds +-1e-8 to the first section's
        input, alternating in sign, as the C++ library does by default."""
        return self._handle.denormal_offset

    @denormal_offset.setter
    def denormal_offset(self, enabled):
        self._handle.denormal_offset = bool(enabled)

    def response(self, frequencies_hz):
        """The complex frequency response at each frequency (Hz), an array of their shape.

        Example
        -------
        >>> abs(f.response([0.0, 1000.0]))
        """
        return self._handle.response(np.asarray(frequencies_hz, dtype=float) / self._sample_rate)

    def group_delay(self, frequencies_hz):
        """The group delay in samples at each frequency (Hz); NaN where the response is zero.

        Example
        -------
        >>> f.group_delay([100.0, 900.0])
        """
        return self._handle.group_delay(
            np.asarray(frequencies_hz, dtype=float) / self._sample_rate)


def _restore(make, state, denormal_offset, ramp=None, sections=None):
    maker, args, keywords = make
    f = maker(*args, denormal_offset=denormal_offset, **keywords)
    state = np.asarray(state, dtype=np.float64)
    if sections is not None:
        state = _state_for_gains(state, np.asarray(sections), f.sections)
    f._handle.restore(state, f._handle.structure, ramp)
    return f


def _state_for_gains(state, ran, designed):
    """The state for the designed sections of a filter that ran the same sections with their
    gains spread otherwise (a modulated filter holds the last frame's design so): each
    section's state scales with its input, the gains of the sections before it."""
    if ran.shape != designed.shape or np.array_equal(ran, designed):
        return state
    big = np.argmax(np.abs(designed[:, :3]), axis=1)
    rows = np.arange(len(designed))
    ratio = ran[rows, big] / designed[rows, big]
    before = np.concatenate(([1.0], np.cumprod(ratio)[:-1]))
    return state / before[None, :, None]


def design(family, filter_type, *, channels=1, structure="df2", denormal_offset=False,
           **parameters):
    """Designs a filter of a family and type.

    Parameters
    ----------
    family : str
        "rbj", "butterworth", "chebyshev1", "chebyshev2", "elliptic", "bessel", "legendre",
        "custom" or "notch" (or the C++ names, e.g. "ChebyshevI"; case is ignored).
    filter_type : str
        "lowpass", "highpass", "bandpass", "bandpass1", "bandpass2", "bandstop", "lowshelf",
        "highshelf", "bandshelf", "allpass", "twopole" or "onepole".
    channels : int
        The number of channels, each with its own state.
    structure : str
        How the sections run: "df2" (Direct Form II, default), "tdf2" (transposed Direct Form
        II) or "svf" (state-variable, for swept and modulated filters).
    denormal_offset : bool
        The alternating anti-denormal offset; off by default (see `Filter.denormal_offset`).
    **parameters
        The design's parameters in snake case: sample_rate, frequency and bandwidth_hz in Hz;
        gain, ripple_db and stop_db in dB; bandwidth in octaves; pole_theta and zero_theta in
        radians; order (an integer), q, slope, rolloff, pole_rho, zero_rho, pole_real,
        zero_real; norm for the Bessel pass and stop designs: "mag" (the default: -3.01 dB at
        frequency, or at the band edges), "phase" or "delay", as scipy's bessel(norm=), whose
        own default is "phase"; q for the notch: its -3 dB width is frequency / q (not set: poles
        at radius 0.98). The design's defaults fill the others (docs/designs.md lists them).

    Returns
    -------
    Filter

    Raises
    ------
    TypeError
        An unknown parameter, one the design does not read (the message names those it reads),
        or a value of the wrong type (an order that is not an integer, a frequency that is a
        string).
    ValueError
        An unknown family or type, a family that does not offer the type, a value outside its
        range (the message names the parameter, its value and the range), a required parameter
        left out, or channels < 1.

    Example
    -------
    >>> f = vexa.design("butterworth", "lowpass", order=4, frequency=1000.0,
    ...                 sample_rate=48000.0)
    """
    family_value, type_value = names.family(family), names.filter_type(filter_type)
    channels = checks.integer(channels, "channels")
    family_name, type_name = names.name_of(family_value), names.name_of(type_value)
    checked = _checked_parameters(family_value, type_value, parameters)
    handle = _vexa.create(family_value, type_value, checked, channels,
                          names.structure(structure))
    if not handle.has_filter:
        raise ValueError(f"the {family_name} family does not offer the filter type {type_name}")
    handle.denormal_offset = bool(denormal_offset)
    f = Filter(handle, family_name, type_name, checked.get("sample_rate", DEFAULT_SAMPLE_RATE))
    _warn_if_imprecise(f)
    return f


def from_sections(sos, channels=1, sample_rate=1.0, structure="df2", *, denormal_offset=False):
    """A filter running given sections, e.g. scipy's "sos".

    Parameters
    ----------
    sos : array_like (n, 6)
        b0 b1 b2 a0 a1 a2 rows; rows with a0 != 1 are normalised.
    channels : int
    sample_rate : float
        Hz; only scales the frequencies of response() and group_delay().
    structure : str
        As for `design`; "svf" refuses a pole on or outside the unit circle.
    denormal_offset : bool
        As for `design`.

    Returns
    -------
    Filter
        Its family, filter_type are None; it cannot be redesigned.

    Raises
    ------
    ValueError
        Not (n, 6), no rows, a0 == 0, a coefficient that is not finite, channels < 1, or a
        sample rate that is not a finite number above 0.

    Example
    -------
    >>> g = vexa.from_sections(scipy.signal.butter(4, 0.1, output="sos"))
    """
    channels = checks.integer(channels, "channels")
    sample_rate = checks.number(sample_rate, "sample_rate")
    if not sample_rate > 0 or not np.isfinite(sample_rate):
        raise ValueError(f"sample_rate must be a finite number of Hz above 0, not {sample_rate!r}")
    handle = _vexa.from_sections(checks.sections_array(sos), channels,
                                 names.structure(structure))
    handle.denormal_offset = bool(denormal_offset)
    return Filter(handle, None, None, sample_rate)


def design_for(family, filter_type, sample_rate, pass_hz, stop_hz, pass_db, stop_db):
    """The lowest-order design of the family that meets pass- and stop-band requirements.

    Parameters
    ----------
    family : str
        "butterworth", "chebyshev1", "chebyshev2", "elliptic", "bessel" or "legendre".
    filter_type : str
        "lowpass", "highpass", "bandpass" or "bandstop".
    sample_rate : float
        Hz.
    pass_hz, stop_hz : float, or a pair (lo, hi) for band types
        The pass- and stop-band edges in Hz.
    pass_db : float
        The most loss allowed in the pass band, dB above 0.
    stop_db : float
        The least attenuation required in the stop band, dB above pass_db.

    Returns
    -------
    dict
        family, filter_type and the parameters, ready for `vexa.design(**...)`.

    Raises
    ------
    ValueError
        Edges in the wrong order or outside 0 to sample_rate / 2, or requirements no order of
        the family meets (the message names the order they would need).

    Example
    -------
    >>> f = vexa.design(**vexa.design_for("elliptic", "lowpass", sample_rate=48000.0,
    ...                 pass_hz=1000.0, stop_hz=1200.0, pass_db=1.0, stop_db=60.0))
    """
    family_value, type_value = names.family(family), names.filter_type(filter_type)
    parameters = _vexa.design_for(
        family_value, type_value, checks.number(sample_rate, "sample_rate"),
        [checks.number(v, "pass_hz") for v in np.atleast_1d(pass_hz).tolist()],
        [checks.number(v, "stop_hz") for v in np.atleast_1d(stop_hz).tolist()],
        checks.number(pass_db, "pass_db"), checks.number(stop_db, "stop_db"))
    return {"family": names.name_of(family_value), "filter_type": names.name_of(type_value),
            **parameters}
