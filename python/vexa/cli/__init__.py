"""The command line `vexa`, one module per verb, each with its parser and its run function.
Results go to stdout, messages to stderr; a bad argument exits with status 2 and leaves no
output file behind."""

import argparse
import signal
import warnings

from .. import __version__
from ..filters import PrecisionWarning
from . import design, export, filter, fit, quantize
from .arguments import BadArgument, Failed
from .output import Interrupted, note, on_signal

# Each leaves no output and no temporary file, and exits with 128 + its number.
SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)

VERBS = (design, fit, filter, export, quantize)


def _parser():
    parser = argparse.ArgumentParser(
        prog="vexa", description="Design, inspect and run IIR filters built from second-order "
        "sections.")
    parser.add_argument("--version", action="version", version=f"vexa {__version__}")
    verbs = parser.add_subparsers(dest="verb", required=True, metavar="COMMAND")
    for verb in VERBS:
        verb.add_parser(verbs)
    return parser


def _system_reason(e):
    """"cannot write out.wav: No space left on device" from an OSError."""
    if e.strerror is None:
        return str(e)
    return f"{e.filename}: {e.strerror}" if e.filename else e.strerror


def _precision_notes(verb):
    """A showwarning that says the first PrecisionWarning of the command as a note on stderr (a
    sweep redesigns for every block) and passes other warnings on."""
    shown = warnings.showwarning
    said = []

    def show(message, category, filename, lineno, file=None, line=None):
        if not issubclass(category, PrecisionWarning):
            shown(message, category, filename, lineno, file, line)
        elif not said:
            said.append(message)
            note(verb, str(message))

    return show


def _run(args):
    with warnings.catch_warnings():
        warnings.simplefilter("always", PrecisionWarning)
        warnings.showwarning = _precision_notes(args.verb)
        args.handler(args)


def main(argv=None):
    parser = _parser()
    args = parser.parse_args(argv)
    handlers = {s: signal.signal(s, on_signal) for s in SIGNALS}
    try:
        _run(args)
    except Interrupted as e:
        return 128 + e.signum
    except (BadArgument, ValueError, TypeError, IndexError, RuntimeError) as e:
        parser.exit(2, f"vexa {args.verb}: error: {e}\n")
    except OSError as e:  # the arguments were fine, the system refused (a full disk, say)
        parser.exit(1, f"vexa {args.verb}: error: {_system_reason(e)}\n")
    except Failed as e:
        parser.exit(1, f"vexa {args.verb}: error: {e}\n")
    finally:
        for s, previous in handlers.items():
            signal.signal(s, previous)
    return 0
