"""`vexa filter`: an audio file through a design, in blocks, keeping its sample rate."""

import math
import sys
from pathlib import Path

import numpy as np

from .. import filters
from .arguments import (BadArgument, add_family_and_type, add_parameters, note_defaults,
                        parameters)
from .output import audio_file, check_signals, is_stream, note
from .streaming import Forward, ZeroPhase

HELP = ("Filter an audio file (WAV, FLAC, AIFF, ...) keeping its sample rate; the design's "
        "sample rate is the file's. OUT's format follows its name (out.flac is FLAC), the "
        "samples' format the input's where OUT's format holds it.")
# Sample formats stored as floating point: everything else saturates at full scale.
FLOAT_SUBTYPES = {"FLOAT", "DOUBLE"}
# Names whose extension soundfile's format name does not spell.
EXTENSION_ALIASES = {"aif": "AIFF", "aifc": "AIFF", "oga": "OGG", "snd": "AU"}


def add_parser(verbs):
    p = verbs.add_parser("filter", help=HELP, description=HELP)
    p.set_defaults(handler=run)
    p.add_argument("input", metavar="IN")
    p.add_argument("output", metavar="OUT")
    add_family_and_type(p)
    add_parameters(p)
    p.add_argument("--zero-phase", action="store_true",
                   help="filter forward and backward (through a temporary file, in blocks)")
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
    f = filters.design(args.family, args.type, channels=channels,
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
        f = _design(args, source.channels, given)
        fmt, subtype, endian = _output_format(args, source)
        stream = (ZeroPhase if args.zero_phase else Forward)(f, source)
        with _progress(stream.preparing + source.frames * (1 + args.normalize)) as progress:
            stream.prepare(progress)
            gain = 1.0
            if args.normalize:
                peak = max((np.abs(b).max(initial=0.0) for b in stream.blocks(progress)),
                           default=0.0)
                if peak > 1.0:
                    gain = 1.0 / peak
                    note("filter", f"scaled by {gain:.6g} ({20 * math.log10(gain):.2f} dB) to "
                         "full scale")
            clipped = _write(args.output, stream, progress, gain, samplerate=source.samplerate,
                             channels=source.channels, format=fmt, subtype=subtype,
                             endian=endian)
    if clipped:
        total = source.frames * source.channels
        note("filter", f"{clipped} of {total} samples ({100 * clipped / total:.3g}%) clipped at "
             "full scale; --normalize scales the output instead")


def _write(path, stream, progress, gain, **format):
    """Writes the stream's blocks times gain; returns the count of samples clipped."""
    clipped = 0
    with audio_file(path, **format) as sink:
        integer = format["subtype"] not in FLOAT_SUBTYPES
        for block in stream.blocks(progress):
            if gain != 1.0:
                block *= gain
            if integer:
                clipped += int(np.count_nonzero(np.abs(block) > 1.0))
                np.clip(block, -1.0, 1.0, out=block)
            sink.write(block)
            check_signals()
    return clipped

