"""The command line `vexa`, one module per verb, each with its parser and its run function.
Results go to stdout, messages to stderr; a bad argument exits with status 2 and leaves no
output file behind."""

import argparse

from .. import __version__
from . import design, export, filter, fit, quantize
from .arguments import BadArgument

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
