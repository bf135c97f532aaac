"""Arguments that several verbs share: the design's family and type, its parameters, the report
options, and the error a verb raises for an argument it cannot use."""

import argparse
from pathlib import Path

from .. import filters, names, report
from ..plot import FORMATS as PLOT_FORMATS
from .output import note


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
        group.add_argument("--" + name.replace("_", "-"), dest=name, metavar="N" if name == "order"
                           else "X", type=int if name == "order" else float, default=None)


def parameters(args):
    """The design parameters given on the command line, by name."""
    return {name: getattr(args, name) for name in names.PARAMETERS
            if getattr(args, name) is not None}


def note_defaults(verb, f, given):
    """Says on stderr which parameters the design f took by default, so that none goes unseen."""
    defaults = [f"{name}={value:g}" for name, _, value in
                filters.parameters_read(f.family, f.filter_type)
                if name not in given and value is not None]
    if defaults:
        note(verb, f"{f.family} {f.filter_type} with defaults {', '.join(defaults)} "
             "(give them to choose)")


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
