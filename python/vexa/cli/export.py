"""`vexa export`: the fixed-point words of each section of a small design."""

import json
import sys

from .. import quillon
from .arguments import BadArgument
from .output import words_text

HELP = ("Print the fixed-point words of each section of a Butterworth or Bessel low or high "
        "pass of order 1 to 4.")


def add_parser(verbs):
    p = verbs.add_parser("export", help=HELP, description=HELP)
    p.set_defaults(handler=run)
    p.add_argument("family", metavar="FAMILY", help="butterworth or bessel")
    p.add_argument("type", metavar="TYPE", help="lowpass or highpass")
    p.add_argument("--order", type=int, required=True, metavar="N")
    p.add_argument("--sample-rate", type=float, required=True, metavar="HZ")
    p.add_argument("--cutoff", type=float, required=True, metavar="HZ")
    p.add_argument("--scale", type=float, default=1.0, metavar="S",
                   help="overall gain, spread over the sections (default 1)")
    p.add_argument("--format", choices=["text", "json"], default="text")


def run(args):
    if args.order < 1:  # order 0 exports no section, which is no filter to print
        raise BadArgument("Order must be 1 to 4 to export a filter's sections.")
    f = quillon.design(args.family, args.type, order=args.order, sample_rate=args.sample_rate,
                       cutoff=args.cutoff, scale=args.scale)
    sections = f.sections
    for i in quillon.silent_sections(sections):
        sys.stderr.write(f"vexa export: warning: every b word of section {i} is zero: the "
                         "filter puts out silence (raise the cutoff or the scale)\n")
    if args.format == "json":
        sys.stdout.write(json.dumps(sections, indent=2) + "\n")
        return
    sys.stdout.write(words_text(sections))
