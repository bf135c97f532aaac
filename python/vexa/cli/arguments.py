"""Arguments that several verbs share: the design's family and type, its parameters, the report
options, and the error a verb raises for an argument it cannot use."""

import argparse
from pathlib import Path

from .. import filters, names, report
from ..plot import FORMATS as PLOT_FORMATS
from .output import note


# The Bessel normalisations, scipy's names.
NORMS = ("mag", "phase", "delay")


class BadArgument(Exception):
    """A command-line argument the command cannot use; exit status 2."""


class Failed(Exception):
    """A command whose arguments were fine but whose result is not (output that is not finite);
    exit status 1, nothing written."""


def add_family_and_type(parser):
    parser.add_argument("family", metavar="FAMILY", help="one of: " + ", ".join(names.FAMILIES))
    parser.add_argument("type", metavar="TYPE", help="one of: " + ", ".join(names.FILTER_TYPES))


def add_parameters(parser):
    group = parser.add_argument_group("filter parameters (Hz, dB, radians; as in vexa.design)")
    for name in names.PARAMETERS:
        if name == "norm":
            group.add_argument("--norm", choices=NORMS, default=None,
                               help="Bessel pass and stop designs: what --frequency is; mag "
                               "(default: -3.01 dB), phase or delay, as scipy's bessel(norm=)")
            continue
        group.add_argument("--" + name.replace("_", "-"), dest=name, metavar="N" if name == "order"
                           else "X", type=int if name == "order" else float, default=None)


def parameters(args):
    """The design parameters given on the command line, by name."""
    return {name: getattr(args, name) for name in names.PARAMETERS
            if getattr(args, name) is not None}


# A parameter read only when given, and the one whose default it then takes the place of: an
# elliptic design's stop band comes from stop_db or from rolloff.
READ_IN_PLACE_OF = {"stop_db": "rolloff"}


def note_defaults(verb, f, given):
    """Says on stderr which parameters the design f took by default, so that none goes unseen."""
    replaced = {READ_IN_PLACE_OF.get(name) for name in given}
    defaults = [f"{name}={value}" if isinstance(value, str) else f"{name}={value:g}"
                for name, _, value in filters.parameters_read(f.family, f.filter_type)
                if name not in given and name not in replaced and value is not None]
    if defaults:
        note(verb, f"{f.family} {f.filter_type} with defaults {', '.join(defaults)} "
             "(give them to choose)")


def open_sound(path):
    """The audio file at path, open for reading (a soundfile.SoundFile)."""
    import soundfile

    try:
        with open(path, "rb"):  # the system's reason, which libsndfile calls a "System error"
            pass
        return soundfile.SoundFile(path)
    except OSError as e:
        raise BadArgument(f"cannot read {path}: {e.strerror or e}") from None
    except RuntimeError as e:  # libsndfile's: not a format it reads
        raise BadArgument(f"cannot read {path}: {getattr(e, 'error_string', e)}") from None


def plot_path(text):
    path = Path(text)
    if path.suffix.lower() not in PLOT_FORMATS:
        raise argparse.ArgumentTypeError(f"the plot file must end in .png or .svg: {text}")
    return path


def add_report_options(parser):
    parser.add_argument("--format", choices=sorted(report.FORMATS), default="text",
                        help="text (default), json, or csv (the sections only)")
    parser.add_argument("--plot", metavar="FILE", type=plot_path,
                        help="draw magnitude, phase, group delay and poles/zeros to a .png or .svg")
