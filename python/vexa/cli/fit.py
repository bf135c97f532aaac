"""`vexa fit`: the lowest-order design that meets pass- and stop-band requirements."""

import argparse

from .. import filters
from .arguments import add_family_and_type, add_report_options
from .output import show

HELP = "Print the lowest-order design that meets pass- and stop-band requirements."


def _hz_list(text):
    try:
        values = [float(v) for v in text.split(",")]
    except ValueError:
        raise argparse.ArgumentTypeError(f"expected HZ or HZ,HZ: {text}") from None
    if len(values) not in (1, 2):
        raise argparse.ArgumentTypeError(f"expected HZ or HZ,HZ: {text}")
    return values


def add_parser(verbs):
    p = verbs.add_parser("fit", help=HELP, description=HELP)
    p.set_defaults(handler=run)
    add_family_and_type(p)
    p.add_argument("--sample-rate", type=float, required=True, metavar="HZ")
    p.add_argument("--pass", dest="pass_hz", type=_hz_list, required=True, metavar="HZ[,HZ]",
                   help="pass-band edge, or both edges of a band")
    p.add_argument("--stop", dest="stop_hz", type=_hz_list, required=True, metavar="HZ[,HZ]",
                   help="stop-band edge, or both edges of a band")
    p.add_argument("--pass-db", type=float, required=True, metavar="DB",
                   help="most loss allowed in the pass band")
    p.add_argument("--stop-db", type=float, required=True, metavar="DB",
                   help="least attenuation required in the stop band")
    add_report_options(p)


def run(args):
    found = filters.design_for(args.family, args.type, sample_rate=args.sample_rate,
                               pass_hz=args.pass_hz, stop_hz=args.stop_hz, pass_db=args.pass_db,
                               stop_db=args.stop_db)
    show(filters.design(**found), args)
