"""The command line `vexa`: design, fit, filter and export. Results go to stdout, messages to
stderr; a bad argument exits with status 2 and leaves no output file behind."""

import argparse
import contextlib
import json
import os
import sys
import tempfile
from pathlib import Path

import numpy as np

from . import __version__, names, quillon, report
from .filters import design, design_for, filtfilt
from .plot import FORMATS as PLOT_FORMATS

BLOCK_FRAMES = 1 << 16
# Sample formats stored as floating point: everything else saturates at full scale.
FLOAT_SUBTYPES = {"FLOAT", "DOUBLE"}


class BadArgument(Exception):
    """A command-line argument the command cannot use; exit status 2."""


def _add_parameters(parser):
    group = parser.add_argument_group("filter parameters (Hz, dB, radians; as in vexa.design)")
    for name in names.PARAMETERS:
        group.add_argument("--" + name.replace("_", "-"), dest=name, metavar="N" if name == "order"
                           else "X", type=int if name == "order" else float, default=None)


def _parameters(args):
    return {name: getattr(args, name) for name in names.PARAMETERS
            if getattr(args, name) is not None}


def _plot_path(text):
    path = Path(text)
    if path.suffix.lower() not in PLOT_FORMATS:
        raise argparse.ArgumentTypeError(f"the plot file must end in .png or .svg: {text}")
    return path


def _hz_list(text):
    try:
        values = [float(v) for v in text.split(",")]
    except ValueError:
        raise argparse.ArgumentTypeError(f"expected HZ or HZ,HZ: {text}") from None
    if len(values) not in (1, 2):
        raise argparse.ArgumentTypeError(f"expected HZ or HZ,HZ: {text}")
    return values


@contextlib.contextmanager
def _output_file(path):
    """A temporary path beside `path` that replaces it only when the block succeeds."""
    path = Path(path)
    fd, tmp = tempfile.mkstemp(prefix=f".{path.name}.", dir=path.parent or ".")
    os.close(fd)
    umask = os.umask(0)
    os.umask(umask)
    os.chmod(tmp, 0o666 & ~umask)  # the mode of a file created plainly, not mkstemp's 0600
    try:
        yield tmp
        os.replace(tmp, path)
    except BaseException:
        with contextlib.suppress(FileNotFoundError):
            os.unlink(tmp)
        raise


def _show(f, args):
    """Prints the report of f and writes its plot, the plot first so a failure prints nothing."""
    if args.plot is not None:
        from .plot import save

        with _output_file(args.plot) as tmp:
            save(f, tmp, PLOT_FORMATS[args.plot.suffix.lower()])
    sys.stdout.write(report.FORMATS[args.format](report.summary(f)))


def _design(args):
    _show(design(args.family, args.type, **_parameters(args)), args)


def _fit(args):
    parameters = design_for(args.family, args.type, sample_rate=args.sample_rate,
                            pass_hz=args.pass_hz, stop_hz=args.stop_hz, pass_db=args.pass_db,
                            stop_db=args.stop_db)
    _show(design(**parameters), args)


def _clipped(block, subtype):
    return block if subtype in FLOAT_SUBTYPES else np.clip(block, -1.0, 1.0)


def _filter(args):
    import soundfile
    from tqdm import tqdm

    parameters = _parameters(args)
    try:
        source = soundfile.SoundFile(args.input)
    except (RuntimeError, OSError) as e:
        raise BadArgument(f"cannot read {args.input}: {e}") from None
    with source:
        rate = float(source.samplerate)
        if parameters.setdefault("sample_rate", rate) != rate:
            raise BadArgument(f"--sample-rate {parameters['sample_rate']:g} differs from the "
                              f"file's sample rate {rate:g} Hz")
        channels = 1 if args.zero_phase else source.channels
        f = design(args.family, args.type, channels=channels, **parameters)
        with _output_file(args.output) as tmp, soundfile.SoundFile(
                tmp, "w", source.samplerate, source.channels, subtype=source.subtype,
                endian=source.endian, format=source.format) as sink:
            if args.zero_phase:
                frames = source.read(dtype="float64", always_2d=True)
                out = np.stack([filtfilt(f, frames[:, c]) for c in range(source.channels)],
                               axis=1)
                sink.write(_clipped(out, source.subtype))
                return
            progress = tqdm(total=source.frames, unit="frame", unit_scale=True,
                            disable=not sys.stderr.isatty(), file=sys.stderr)
            with progress:
                for block in source.blocks(BLOCK_FRAMES, dtype="float64", always_2d=True):
                    f.process_(block.T)  # (frames, channels) as read: interleaved, in place
                    sink.write(_clipped(block, source.subtype))
                    progress.update(block.shape[0])


def _export(args):
    f = quillon.design(args.family, args.type, order=args.order, sample_rate=args.sample_rate,
                       cutoff=args.cutoff, scale=args.scale)
    sections = f.sections
    for i, s in enumerate(sections):
        if not any(s["words"][n] for n in ("b0", "b1", "b2")):
            sys.stderr.write(f"vexa export: warning: every b word of section {i} is zero: the "
                             "filter puts out silence (raise the cutoff or the scale)\n")
    if args.format == "json":
        sys.stdout.write(json.dumps(sections, indent=2) + "\n")
        return
    for i, s in enumerate(sections):
        words = " ".join(f"{n}=0x{s['words'][n]:x}" for n in quillon.WORD_NAMES)
        values = " ".join(f"{n}={s[n]!r}" for n in quillon.WORD_NAMES)
        sys.stdout.write(f"section {i}: {words}\n           {values}\n")


def _parser():
    parser = argparse.ArgumentParser(
        prog="vexa", description="Design, inspect and run IIR filters built from second-order "
        "sections.")
    parser.add_argument("--version", action="version", version=f"vexa {__version__}")
    verbs = parser.add_subparsers(dest="verb", required=True, metavar="COMMAND")
    family_help = "one of: " + ", ".join(names.FAMILIES)
    type_help = "one of: " + ", ".join(names.FILTER_TYPES)

    def verb(name, help_text, handler):
        p = verbs.add_parser(name, help=help_text, description=help_text)
        p.set_defaults(handler=handler)
        return p

    def family_and_type(p):
        p.add_argument("family", metavar="FAMILY", help=family_help)
        p.add_argument("type", metavar="TYPE", help=type_help)

    def show_options(p):
        p.add_argument("--format", choices=sorted(report.FORMATS), default="text",
                       help="text (default), json, or csv (the sections only)")
        p.add_argument("--plot", metavar="FILE", type=_plot_path,
                       help="draw magnitude, phase, group delay and poles/zeros to a .png or .svg")

    p = verb("design", "Print a design's sections, poles and zeros, -3 dB points and the gains "
             "at DC and fs/2.", _design)
    family_and_type(p)
    _add_parameters(p)
    show_options(p)

    p = verb("fit", "Print the lowest-order design that meets pass- and stop-band "
             "requirements.", _fit)
    family_and_type(p)
    p.add_argument("--sample-rate", type=float, required=True, metavar="HZ")
    p.add_argument("--pass", dest="pass_hz", type=_hz_list, required=True, metavar="HZ[,HZ]",
                   help="pass-band edge, or both edges of a band")
    p.add_argument("--stop", dest="stop_hz", type=_hz_list, required=True, metavar="HZ[,HZ]",
                   help="stop-band edge, or both edges of a band")
    p.add_argument("--pass-db", type=float, required=True, metavar="DB",
                   help="most loss allowed in the pass band")
    p.add_argument("--stop-db", type=float, required=True, metavar="DB",
                   help="least attenuation required in the stop band")
    show_options(p)

    p = verb("filter", "Filter an audio file (WAV, FLAC, AIFF, ...) keeping its sample rate "
             "and format; the design's sample rate is the file's.", _filter)
    p.add_argument("input", metavar="IN")
    p.add_argument("output", metavar="OUT")
    family_and_type(p)
    _add_parameters(p)
    p.add_argument("--zero-phase", action="store_true",
                   help="filter forward and backward (the whole file at once)")

    p = verb("export", "Print the fixed-point words of each section of a Butterworth or "
             "Bessel low or high pass of order 1 to 4.", _export)
    p.add_argument("family", metavar="FAMILY", help="butterworth or bessel")
    p.add_argument("type", metavar="TYPE", help="lowpass or highpass")
    p.add_argument("--order", type=int, required=True, metavar="N")
    p.add_argument("--sample-rate", type=float, required=True, metavar="HZ")
    p.add_argument("--cutoff", type=float, required=True, metavar="HZ")
    p.add_argument("--scale", type=float, default=1.0, metavar="S",
                   help="overall gain, spread over the sections (default 1)")
    p.add_argument("--format", choices=["text", "json"], default="text")
    return parser


def main(argv=None):
    parser = _parser()
    args = parser.parse_args(argv)
    try:
        args.handler(args)
    except (BadArgument, ValueError, TypeError, IndexError, RuntimeError) as e:
        parser.exit(2, f"vexa {args.verb}: error: {e}\n")
    except OSError as e:  # the arguments were fine, the system refused (a full disk, say)
        parser.exit(1, f"vexa {args.verb}: error: {e}\n")
    return 0
