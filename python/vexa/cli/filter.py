"""`vexa filter`: an audio file through a design, keeping its sample rate and format, with the
design fixed or one of its parameters swept across the file."""

import argparse
import math
import sys

import numpy as np

from .. import filters, names
from .arguments import BadArgument, add_family_and_type, add_parameters, parameters
from .output import output_file

HELP = ("Filter an audio file (WAV, FLAC, AIFF, ...) keeping its sample rate and format; the "
        "design's sample rate is the file's.")
BLOCK_FRAMES = 1 << 16
# A sweep redesigns at the start of every block of this many frames (5.3 ms at 48 kHz), ramping
# over the whole block towards the value the parameter reaches at the block's end.
SWEEP_FRAMES = 256
# Sample formats stored as floating point: everything else saturates at full scale.
FLOAT_SUBTYPES = {"FLOAT", "DOUBLE"}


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
                   help="filter forward and backward (the whole file at once)")
    p.add_argument("--structure", choices=sorted(names.STRUCTURES), default="df2",
                   help="how the sections run: df2 (Direct Form II, default), tdf2 (transposed) "
                   "or svf (state-variable: click-free sweeps)")
    p.add_argument("--sweep", metavar="NAME=FROM:TO[:log]", type=_sweep,
                   help="move one parameter from FROM at the start to TO at the end of the file, "
                   f"evenly (or evenly in log), redesigning every {SWEEP_FRAMES} frames with a "
                   "ramp; zipper- and click-free with --structure svf")


def _clipped(block, subtype):
    return block if subtype in FLOAT_SUBTYPES else np.clip(block, -1.0, 1.0)


def run(args):
    import soundfile
    from tqdm import tqdm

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
        channels = 1 if args.zero_phase else source.channels
        if args.sweep:
            if args.zero_phase:
                raise BadArgument("--sweep and --zero-phase cannot be combined")
            if source.frames <= 0:
                raise BadArgument(f"cannot sweep across {args.input}: its length is unknown")
            # Both ends designed first, so that a value out of range writes nothing.
            name = args.sweep[0]
            filters.design(args.family, args.type, **{**given, name: _swept_value(args.sweep, 1)})
            given[name] = _swept_value(args.sweep, 0)
        f = filters.design(args.family, args.type, channels=channels, structure=args.structure,
                           **given)
        with output_file(args.output) as tmp, soundfile.SoundFile(
                tmp, "w", source.samplerate, source.channels, subtype=source.subtype,
                endian=source.endian, format=source.format) as sink:
            if args.zero_phase:
                frames = source.read(dtype="float64", always_2d=True)
                out = np.stack([filters.filtfilt(f, frames[:, c])
                                for c in range(source.channels)], axis=1)
                sink.write(_clipped(out, source.subtype))
                return
            progress = tqdm(total=source.frames, unit="frame", unit_scale=True,
                            disable=not sys.stderr.isatty(), file=sys.stderr)
            with progress:
                done = 0
                for block in source.blocks(SWEEP_FRAMES if args.sweep else BLOCK_FRAMES,
                                           dtype="float64", always_2d=True):
                    if args.sweep:
                        end = min(done + block.shape[0], source.frames)
                        f.redesign(ramp=block.shape[0], **{
                            args.sweep[0]: _swept_value(args.sweep, end / source.frames)})
                    f.process_(block.T)  # (frames, channels) as read: interleaved, in place
                    sink.write(_clipped(block, source.subtype))
                    progress.update(block.shape[0])
                    done += block.shape[0]
