"""`vexa filter`: an audio file through a design, keeping its sample rate and format."""

import sys

import numpy as np

from .. import filters
from .arguments import BadArgument, add_family_and_type, add_parameters, parameters
from .output import output_file

HELP = ("Filter an audio file (WAV, FLAC, AIFF, ...) keeping its sample rate and format; the "
        "design's sample rate is the file's.")
BLOCK_FRAMES = 1 << 16
# Sample formats stored as floating point: everything else saturates at full scale.
FLOAT_SUBTYPES = {"FLOAT", "DOUBLE"}


def add_parser(verbs):
    p = verbs.add_parser("filter", help=HELP, description=HELP)
    p.set_defaults(handler=run)
    p.add_argument("input", metavar="IN")
    p.add_argument("output", metavar="OUT")
    add_family_and_type(p)
    add_parameters(p)
    p.add_argument("--zero-phase", action="store_true",
                   help="filter forward and backward (the whole file at once)")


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
        f = filters.design(args.family, args.type, channels=channels, **given)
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
                for block in source.blocks(BLOCK_FRAMES, dtype="float64", always_2d=True):
                    f.process_(block.T)  # (frames, channels) as read: interleaved, in place
                    sink.write(_clipped(block, source.subtype))
                    progress.update(block.shape[0])
