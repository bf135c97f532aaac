"""`vexa filter`: an audio file through a design, in blocks, keeping its sample rate, with the
design fixed, one of its parameters swept across the file, or its frequency following an LFO."""

import argparse
import contextlib
import math
import sys
import warnings
from pathlib import Path

import numpy as np

from .. import checks, filters, names
from .arguments import (BadArgument, Failed, add_family_and_type, add_parameters,
                        note_defaults, open_sound, parameters)
from .output import (STANDARD_OUTPUT, audio_file, check_signals, is_stream, is_terminal, note,
                     stored_samples)
from .streaming import SWEEP_FRAMES, Forward, Modulated, Swept, ZeroPhase

HELP = ("Filter an audio file (WAV, FLAC, AIFF, ...) keeping its sample rate; the design's "
        "sample rate is the file's. OUT's format follows its name (out.flac is FLAC), the "
        "samples' format the input's where OUT's format holds it, integers rounded to "
        "nearest.")
# Sample formats libsndfile writes wrongly (32-bit ALAC: errors up to twice full scale), and
# the format that holds the same samples in their place.
CORRUPTED_BY_WRITER = {"ALAC_32": "PCM_32"}
# Names whose extension soundfile's format name does not spell.
EXTENSION_ALIASES = {"aif": "AIFF", "aifc": "AIFF", "oga": "OGG", "snd": "AU"}


def _sweep(text):
    """NAME=FROM:TO[:log] as (name, from, to, log)."""
    name, sep, span = text.partition("=")
    name = name.strip().replace("-", "_")
    parts = span.split(":")
    if not sep or len(parts) not in (2, 3) or (len(parts) == 3 and parts[2] != "log"):
        raise argparse.ArgumentTypeError(f"expected NAME=FROM:TO or NAME=FROM:TO:log, not {text!r}")
    if name not in names.PARAMETERS:
        raise argparse.ArgumentTypeError(f"unknown filter parameter {name!r}")
    if name == "order":
        raise argparse.ArgumentTypeError("the order cannot be swept: a ramp keeps the sections")
    if name == "sample_rate":
        raise argparse.ArgumentTypeError("the sample rate cannot be swept: it is the file's")
    try:
        start, end = float(parts[0]), float(parts[1])
    except ValueError:
        raise argparse.ArgumentTypeError(f"FROM and TO must be numbers, not {span!r}") from None
    log = len(parts) == 3
    if not (math.isfinite(start) and math.isfinite(end)) or (log and not (start > 0 and end > 0)):
        raise argparse.ArgumentTypeError(
            f"FROM and TO must be finite{' and above 0 for a log sweep' if log else ''}: {span!r}")
    return name, start, end, log


def _lfo(text):
    """frequency=FROM:TO:RATE_HZ as (name, from, to, rate)."""
    name, sep, span = text.partition("=")
    name = name.strip().replace("-", "_")
    parts = span.split(":")
    if not sep or len(parts) != 3:
        raise argparse.ArgumentTypeError(f"expected frequency=FROM:TO:RATE_HZ, not {text!r}")
    if name != "frequency":
        raise argparse.ArgumentTypeError(f"only the frequency follows an LFO, not {name!r}")
    try:
        start, end, rate = map(float, parts)
    except ValueError:
        raise argparse.ArgumentTypeError(
            f"FROM, TO and RATE_HZ must be numbers, not {span!r}") from None
    if not all(math.isfinite(v) and v > 0 for v in (start, end, rate)):
        raise argparse.ArgumentTypeError(
            f"FROM, TO and RATE_HZ must be finite and above 0: {span!r}")
    return name, start, end, rate


def lfo_values(lfo, first, frames, sample_rate):
    """The LFO's frequency at frames first to first + frames - 1: a sine in octaves, FROM at
    frame 0, TO half a cycle later."""
    _, start, end, rate = lfo
    cycles = rate * (np.arange(first, first + frames) / sample_rate)
    return start * (end / start) ** (0.5 - 0.5 * np.cos(2 * np.pi * (cycles % 1.0)))


def _swept_value(sweep, fraction):
    """The swept parameter at `fraction` (0 to 1) of the file, evenly or evenly in log."""
    _, start, end, log = sweep
    if log:
        return start * (end / start) ** fraction
    return start + (end - start) * fraction


def _workers(text):
    try:
        return checks.workers(int(text))
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a count of threads (N >= 1, or -1 "
                                         "for every core)") from None


def add_parser(verbs):
    p = verbs.add_parser("filter", help=HELP, description=HELP)
    p.set_defaults(handler=run)
    p.add_argument("input", metavar="IN")
    p.add_argument("output", metavar="OUT",
                   help=f"the file to write; {STANDARD_OUTPUT} for standard output (./"
                   f"{STANDARD_OUTPUT} names a file), in --format or else the input's format. "
                   "Standard output, a pipe or a device gets the file once it is complete, "
                   "as its header holds the length")
    add_family_and_type(p)
    add_parameters(p)
    p.add_argument("--zero-phase", action="store_true",
                   help="filter forward and backward (through a temporary file, in blocks)")
    p.add_argument("--structure", choices=sorted(names.STRUCTURES),
                   help="how the sections run: df2 (Direct Form II, the default), tdf2 "
                   "(transposed) or svf (state-variable: click-free sweeps, the default with "
                   "--sweep and --lfo)")
    p.add_argument("--sweep", metavar="NAME=FROM:TO[:log]", type=_sweep,
                   help="move one parameter from FROM at the start to TO at the end of the file, "
                   f"evenly (or evenly in log), redesigning every {SWEEP_FRAMES} frames with a "
                   "ramp, in --structure svf unless another is given; the parameter's own "
                   "option is then refused")
    p.add_argument("--lfo", metavar="frequency=FROM:TO:RATE_HZ", type=_lfo,
                   help="the frequency follows a sine in octaves, RATE_HZ cycles a second, from "
                   "FROM at the start to TO and back, every frame (one tan per frame, no "
                   "design); only --structure svf modulates, which it implies, and only "
                   "designs scaled in frequency (every family but custom and notch); "
                   "--frequency is then refused")
    p.add_argument("--format", metavar="NAME", type=str.upper,
                   help="OUT's format (WAV, FLAC, AIFF, ...) when its name does not tell it")
    p.add_argument("--normalize", action="store_true",
                   help="scale the output down to full scale where it would clip")
    p.add_argument("--allow-unstable", action="store_true",
                   help="run sections with a pole on or outside the unit circle")
    p.add_argument("--denormal-offset", action="store_true",
                   help="add the alternating anti-denormal offset (off: denormals flush to zero)")
    p.add_argument("--workers", metavar="N", type=_workers, default=1,
                   help="share the filtering over N threads (-1: every core), also with "
                   "--zero-phase: each block split in time and joined exactly, within rounding")


def _output_format(args, source):
    """(format, subtype, endian) for OUT: the format its extension names, or --format, or the
    input's for a name without one (a pipe, a device)."""
    import soundfile

    formats = soundfile.available_formats()
    extension = Path(args.output).suffix[1:].lower()
    named = EXTENSION_ALIASES.get(extension, extension.upper()) if extension else None
    if args.format is not None and args.format not in formats:
        raise BadArgument(f"unknown --format {args.format}; one of: {', '.join(formats)}")
    if named is not None and named not in formats and not is_stream(args.output):
        if args.format is None:
            raise BadArgument(f"cannot tell the format of {args.output} from its name: name it "
                              f".wav, .flac, .aiff, ... or give --format")
        named = None
    if named is not None and args.format is not None and named != args.format:
        raise BadArgument(f"{args.output} is named as {named}, which cannot hold "
                          f"--format {args.format}: name it .{args.format.lower()}")
    fmt = args.format or named or source.format
    subtype = source.subtype
    if subtype in CORRUPTED_BY_WRITER and soundfile.check_format(fmt, CORRUPTED_BY_WRITER[subtype]):
        note("filter", f"libsndfile's {subtype} writer corrupts samples: writing "
             f"{CORRUPTED_BY_WRITER[subtype]}, which holds the same")
        subtype = CORRUPTED_BY_WRITER[subtype]
    if not soundfile.check_format(fmt, subtype) or subtype in CORRUPTED_BY_WRITER:
        subtype = "PCM_24" if soundfile.check_format(fmt, "PCM_24") else \
            soundfile.default_subtype(fmt)
        note("filter", f"{fmt} cannot hold {source.subtype} samples: writing {subtype}")
    endian = source.endian if soundfile.check_format(fmt, subtype, source.endian) else "FILE"
    return fmt, subtype, endian


def _structure(args):
    """--structure, or svf for a sweep (said on stderr) or an LFO and df2 otherwise: the direct
    forms can click or turn unstable while a sweep moves their coefficients."""
    if args.lfo:
        return "svf"
    if args.structure is not None:
        if args.sweep and args.structure != "svf":
            note("filter", f"warning: --structure {args.structure} can click or turn unstable "
                 "while --sweep moves its coefficients; --structure svf is made for sweeps")
        return args.structure
    if args.sweep:
        note("filter", "--sweep runs the sections as state-variable filters (--structure svf, "
             "click-free while they move); give --structure to choose another")
        return "svf"
    return "df2"


def _design(args, channels, given):
    """The design, with the parameters it took by default said on stderr."""
    f = filters.design(args.family, args.type, channels=channels, structure=_structure(args),
                       denormal_offset=args.denormal_offset, **given)
    note_defaults("filter", f, given)
    radius = np.abs(f.zpk[1]).max(initial=0.0)
    if radius >= 1.0 and not args.allow_unstable:
        raise BadArgument(f"the filter is unstable: a pole at radius {radius:.6g}, on or outside "
                          "the unit circle; --allow-unstable runs it anyway")
    return f


class _Passes:
    """A progress bar in the file's frames, which every pass over it (work frames in all, the
    pads of --zero-phase included) moves by its share."""

    def __init__(self, bar, frames, work):
        self._bar, self._frames, self._work = bar, frames, max(work, 1)
        self._done = self._shown = 0

    def update(self, n):
        self._done += n
        shown = min(self._done, self._work) * self._frames // self._work
        self._bar.update(shown - self._shown)
        self._shown = shown


@contextlib.contextmanager
def _progress(frames, work):
    from tqdm import tqdm

    with tqdm(total=frames, unit="frame", unit_scale=True, disable=not sys.stderr.isatty(),
              file=sys.stderr) as bar:
        yield _Passes(bar, frames, work)


def _refuse_conflicts(args, given):
    if is_terminal(args.output):
        raise BadArgument("standard output is a terminal, which audio is not written to: "
                          "redirect it (> out.wav, | a player) or name OUT")
    for option, moved in (("--sweep", args.sweep), ("--lfo", args.lfo)):
        if moved and moved[0] in given:
            name = moved[0]
            raise BadArgument(f"--{name.replace('_', '-')} {given[name]:g} and {option} "
                              f"{name}=... both set it: {option} moves it from FROM to TO, give "
                              "one of them")
    if args.lfo:
        if args.structure not in (None, "svf"):
            raise BadArgument(f"--lfo modulates the state-variable structure only (--structure "
                              f"svf), not {args.structure}")
        if args.sweep or args.zero_phase:
            raise BadArgument(f"--lfo and {'--sweep' if args.sweep else '--zero-phase'} cannot "
                              "be combined")
    # Both redesign every block: the ramps run frame by frame, on one thread.
    for option, moved in (("--sweep", args.sweep), ("--lfo", args.lfo)):
        if moved and args.workers > 1:
            raise BadArgument(f"--workers and {option} cannot be combined: {option} redesigns "
                              "every block, which runs on one thread")


def _check_lfo(args, given):
    """Refuses, before anything is written, a design that cannot follow the LFO and LFO ends
    it cannot take, with the library's message: both ends run through a modulated copy."""
    name, start, end, _ = args.lfo
    nyquist = given["sample_rate"] / 2
    if not (start < nyquist and end < nyquist):
        raise BadArgument(f"--lfo {name}={start:g}:{end:g}:...: FROM and TO must be below half "
                          f"the sample rate, {nyquist:g} Hz")
    f = filters.design(args.family, args.type, structure="svf", **{**given, name: start})
    if not f.can_modulate:
        raise BadArgument(f"the {f.family} {f.filter_type} design cannot follow --lfo: only "
                          "designs scaled in frequency from their prototype modulate (every "
                          "family but custom and notch)")
    f.process(np.zeros(2), frequency=[start, end])


def run(args):
    # The command stops with its own message where the module would warn of non-finite output.
    warnings.filterwarnings("ignore", "finite input gave non-finite output", RuntimeWarning)
    given = parameters(args)
    _refuse_conflicts(args, given)
    with open_sound(args.input) as source:
        rate = float(source.samplerate)
        if given.setdefault("sample_rate", rate) != rate:
            raise BadArgument(f"--sample-rate {given['sample_rate']:g} differs from the "
                              f"file's sample rate {rate:g} Hz")
        if args.sweep:
            if args.zero_phase:
                raise BadArgument("--sweep and --zero-phase cannot be combined")
            if source.frames <= 0:
                raise BadArgument(f"cannot sweep across {args.input}: its length is unknown")
            # Both ends designed first, so that a value out of range writes nothing.
            name = args.sweep[0]
            filters.design(args.family, args.type, **{**given, name: _swept_value(args.sweep, 1)})
            given[name] = _swept_value(args.sweep, 0)
        if args.lfo:
            _check_lfo(args, given)
            given[args.lfo[0]] = args.lfo[1]
        f = _design(args, source.channels, given)
        fmt, subtype, endian = _output_format(args, source)
        if args.sweep:
            stream = Swept(f, source, args.sweep[0], lambda at: _swept_value(args.sweep, at))
        elif args.lfo:
            stream = Modulated(f, source, lambda first, frames: lfo_values(args.lfo, first,
                                                                           frames, rate))
        else:
            stream = (ZeroPhase if args.zero_phase else Forward)(f, source, args.workers)
        work = stream.preparing + source.frames * (1 + args.normalize)
        with _progress(source.frames, work) as progress:
            stream.prepare(progress)
            gain = 1.0
            if args.normalize:
                peak = max((np.abs(b).max(initial=0.0) for b in _finite_blocks(f, stream,
                                                                                 progress)),
                           default=0.0)
                if peak > 1.0:
                    gain = 1.0 / peak
                    note("filter", f"scaled by {gain:.6g} ({20 * math.log10(gain):.2f} dB) to "
                         "full scale")
            clipped = _write(args.output, f, stream, progress, gain, samplerate=source.samplerate,
                             channels=source.channels, format=fmt, subtype=subtype,
                             endian=endian)
    if clipped:
        total = source.frames * source.channels
        note("filter", f"{clipped} of {total} samples ({100 * clipped / total:.3g}%) clipped at "
             "full scale; --normalize scales the output instead")


def _finite_blocks(f, stream, progress):
    """The stream's blocks, stopping the command (nothing written) at the first after which a
    channel's state is no longer finite: its output would be NaN from there on."""
    for block in stream.blocks(progress):
        if f.non_finite_channels:
            raise Failed(f"the output is not finite on {f.non_finite_channels} channel(s): a NaN "
                         "or infinite sample in the input, or a filter driven unstable (a pole "
                         "outside the unit circle, fast redesigns of a direct form: --structure "
                         "svf stays bounded); nothing written")
        yield block


def _write(path, f, stream, progress, gain, **format):
    """Writes the stream's blocks times gain; returns the count of samples clipped."""
    clipped = 0
    with audio_file(path, **format) as sink:
        for block in _finite_blocks(f, stream, progress):
            if gain != 1.0:
                block *= gain
            samples, over = stored_samples(block, format["subtype"])
            clipped += over
            sink.write(samples)
            check_signals()
    return clipped

