"""`vexa filter`: an audio file through a design, in blocks, keeping its sample rate, with the
design fixed or one of its parameters swept across the file."""

import argparse
import math
import sys
import warnings
from pathlib import Path

import numpy as np

from .. import filters, names
from .arguments import (BadArgument, Failed, add_family_and_type, add_parameters,
                        note_defaults, parameters)
from .output import audio_file, check_signals, is_stream, note
from .streaming import SWEEP_FRAMES, Forward, Swept, ZeroPhase

HELP = ("Filter an audio file (WAV, FLAC, AIFF, ...) keeping its sample rate; the design's "
        "sample rate is the file's. OUT's format follows its name (out.flac is FLAC), the "
        "samples' format the input's where OUT's format holds it.")
# Sample formats stored as floating point: everything else saturates at full scale.
FLOAT_SUBTYPES = {"FLOAT", "DOUBLE"}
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
    try:
        start, end = float(parts[0]), float(parts[1])
    except ValueError:
        raise argparse.ArgumentTypeError(f"FROM and TO must be numbers, not {span!r}") from None
    log = len(parts) == 3
    if not (math.isfinite(start) and math.isfinite(end)) or (log and not (start > 0 and end > 0)):
        raise argparse.ArgumentTypeError(
            f"FROM and TO must be finite{' and above 0 for a log sweep' if log else ''}: {span!r}")
    return name, start, end, log


def _swept_value(sweep, fraction):
    """The swept parameter at `fraction` (0 to 1) of the file, evenly or evenly in log."""
    _, start, end, log = sweep
    if log:
        return start * (end / start) ** fraction
    return start + (end - start) * fraction


def add_parser(verbs):
    p = verbs.add_parser("filter", help=HELP, description=HELP)
    p.set_defaults(handler=run)
    p.add_argument("input", metavar="IN")
    p.add_argument("output", metavar="OUT")
    add_family_and_type(p)
    add_parameters(p)
    p.add_argument("--zero-phase", action="store_true",
                   help="filter forward and backward (through a temporary file, in blocks)")
    p.add_argument("--structure", choices=sorted(names.STRUCTURES), default="df2",
                   help="how the sections run: df2 (Direct Form II, default), tdf2 (transposed) "
                   "or svf (state-variable: click-free sweeps)")
    p.add_argument("--sweep", metavar="NAME=FROM:TO[:log]", type=_sweep,
                   help="move one parameter from FROM at the start to TO at the end of the file, "
                   f"evenly (or evenly in log), redesigning every {SWEEP_FRAMES} frames with a "
                   "ramp; zipper- and click-free with --structure svf")
    p.add_argument("--format", metavar="NAME", type=str.upper,
                   help="OUT's format (WAV, FLAC, AIFF, ...) when its name does not tell it")
    p.add_argument("--normalize", action="store_true",
                   help="scale the output down to full scale where it would clip")
    p.add_argument("--allow-unstable", action="store_true",
                   help="run sections with a pole on or outside the unit circle")
    p.add_argument("--denormal-offset", action="store_true",
                   help="add the alternating anti-denormal offset (off: denormals flush to zero)")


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
    if not soundfile.check_format(fmt, subtype):
        subtype = "PCM_24" if soundfile.check_format(fmt, "PCM_24") else \
            soundfile.default_subtype(fmt)
        note("filter", f"{fmt} cannot hold {source.subtype} samples: writing {subtype}")
    endian = source.endian if soundfile.check_format(fmt, subtype, source.endian) else "FILE"
    return fmt, subtype, endian


def _design(args, channels, given):
    """The design, with the parameters it took by default said on stderr."""
    f = filters.design(args.family, args.type, channels=channels, structure=args.structure,
                       denormal_offset=args.denormal_offset, **given)
    note_defaults("filter", f, given)
    radius = np.abs(f.zpk[1]).max(initial=0.0)
    if radius >= 1.0 and not args.allow_unstable:
        raise BadArgument(f"the filter is unstable: a pole at radius {radius:.6g}, on or outside "
                          "the unit circle; --allow-unstable runs it anyway")
    return f


def _progress(total):
    from tqdm import tqdm

    return tqdm(total=total, unit="frame", unit_scale=True, disable=not sys.stderr.isatty(),
                file=sys.stderr)


def run(args):
    import soundfile

    # The command stops with its own message where the module would warn of non-finite output.
    warnings.filterwarnings("ignore", "finite input gave non-finite output", RuntimeWarning)
    given = parameters(args)
    try:
        source = soundfile.SoundFile(args.input)
    except (RuntimeError, OSError) as e:
        raise BadArgument(f"cannot read {args.input}: {e}") from None
    with source:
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
        f = _design(args, source.channels, given)
        fmt, subtype, endian = _output_format(args, source)
        if args.sweep:
            stream = Swept(f, source, args.sweep[0], lambda at: _swept_value(args.sweep, at))
        else:
            stream = (ZeroPhase if args.zero_phase else Forward)(f, source)
        with _progress(stream.preparing + source.frames * (1 + args.normalize)) as progress:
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
        integer = format["subtype"] not in FLOAT_SUBTYPES
        for block in _finite_blocks(f, stream, progress):
            if gain != 1.0:
                block *= gain
            if integer:
                clipped += int(np.count_nonzero(np.abs(block) > 1.0))
                np.clip(block, -1.0, 1.0, out=block)
            sink.write(block)
            check_signals()
    return clipped

