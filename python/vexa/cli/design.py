"""`vexa design`: a design's sections, poles and zeros, -3 dB points and edge gains."""

from .. import filters
from .arguments import (add_family_and_type, add_parameters, add_report_options, note_defaults,
                        parameters)
from .output import show

HELP = ("Print a design's sections, poles and zeros, -3 dB points and the gains at DC and "
        "fs/2.")


def add_parser(verbs):
    p = verbs.add_parser("design", help=HELP, description=HELP)
    p.set_defaults(handler=run)
    add_family_and_type(p)
    add_parameters(p)
    add_report_options(p)


def run(args):
    given = parameters(args)
    f = filters.design(args.family, args.type, **given)
    note_defaults("design", f, given)
    show(f, args)
