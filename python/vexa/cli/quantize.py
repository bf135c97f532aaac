"""`vexa quantize`: the fixed-point words of every section of any design, the quantisation
report, a figure of what the words keep, and bit-true test vectors for a hardware test bench."""

import csv
import json
import math
import sys

import numpy as np

from .. import filters, quillon
from ..plot import FORMATS as PLOT_FORMATS
from .arguments import (BadArgument, add_family_and_type, add_parameters, open_sound,
                        parameters, plot_path)
from .output import output_file, words_text

HELP = ("Print the fixed-point words of every section of a design and what quantising does to "
        "it: magnitude error, pole shift, stability, headroom, rounding noise, limit cycles.")
SWEEP_SAMPLES = 1 << 17
ALLOWED_ERROR_DB = 1.0


def add_parser(verbs):
    p = verbs.add_parser("quantize", help=HELP, description=HELP)
    p.set_defaults(handler=run)
    add_family_and_type(p)
    add_parameters(p)
    datapath = p.add_argument_group("datapath (as vexa.quillon.FixedPointCascade)")
    datapath.add_argument("--sample-bits", type=int, default=24, metavar="B",
                          help="sample width, 8 to 32 (default 24)")
    datapath.add_argument("--accumulator-bits", type=int, default=64, metavar="B",
                          help="accumulator width, 32 to 64 (default 64)")
    datapath.add_argument("--rounding", choices=list(quillon.ROUNDINGS), default="half_up")
    datapath.add_argument("--wrap", action="store_true",
                          help="results wrap as two's complement instead of saturating")
    p.add_argument("--format", choices=["text", "json"], default="text")
    p.add_argument("--plot", metavar="FILE", type=plot_path,
                   help="draw the design's and the words' magnitude and poles to a .png or .svg")
    p.add_argument("--vectors", nargs=2, metavar=("IN.wav", "OUT.csv"),
                   help="run the audio file's integer samples (at --sample-bits) through the "
                   "words and write sample index, input and output of every channel")


def _datapath(args):
    return {"sample_bits": args.sample_bits, "accumulator_bits": args.accumulator_bits,
            "rounding": args.rounding, "saturate": not args.wrap}


def _read_vectors(path, given):
    """The file's samples as integers of the datapath's width (frames, channels), its rate the
    design's unless one was given."""
    with open_sound(path) as source:
        samples, rate = source.read(dtype="int32", always_2d=True), source.samplerate
    if given.setdefault("sample_rate", float(rate)) != float(rate):
        raise BadArgument(f"--sample-rate {given['sample_rate']:g} differs from the file's "
                          f"sample rate {rate:g} Hz")
    return samples


def _sweep_overflows(words, f, datapath):
    """Overflows of a full-scale logarithmic sine sweep from fs/2 * 1e-4 to fs/2."""
    full = (1 << (datapath["sample_bits"] - 1)) - 1
    t = np.arange(SWEEP_SAMPLES) / SWEEP_SAMPLES
    lo, hi = 0.5e-4, 0.5  # cycles per sample
    phase = 2 * np.pi * lo * SWEEP_SAMPLES * ((hi / lo) ** t - 1) / math.log(hi / lo)
    cascade = quillon.FixedPointCascade(words, **datapath)
    cascade.process(np.round(full * np.sin(phase)).astype(np.int64))
    return cascade.overflow_count


def _bands(report):
    """Where the largest magnitude error lies, and the pass band's."""
    shown = {k: f"{report[k]:.3g}" if report[k] is not None else None
             for k in ("max_magnitude_error_db", "pass_band_error_db", "stop_band_error_db")}
    worst = shown["max_magnitude_error_db"]
    if shown["pass_band_error_db"] == worst:
        return "in the pass band"
    where = "in the stop band" if shown["stop_band_error_db"] == worst else "in the transition band"
    return f"{where}; the pass band within {shown['pass_band_error_db']} dB"


def _warnings(words, report, overflows):
    found = []
    if report["max_magnitude_error_db"] > ALLOWED_ERROR_DB:
        found.append(f"the words' magnitude departs from the design's by "
                     f"{report['max_magnitude_error_db']:.3g} dB (more than "
                     f"{ALLOWED_ERROR_DB:g} dB), {_bands(report)}")
    if not report["stable"]:
        found.append("a pole of the words lies on or outside the unit circle: the quantised "
                     "filter is unstable")
    for i in quillon.silent_sections(words):
        found.append(f"section {i} has b words of zero: it passes nothing")
    if overflows:
        found.append(f"a full-scale sine sweep overflows the cascade {overflows} times: scale the "
                     "input down or spread the gain over the sections")
    return found


def _limit_cycle(report, sample_bits):
    """The largest limit cycle's size in steps and in dB of full scale, and its start state."""
    full = 1 << (sample_bits - 1)
    peak, rms_db = report["limit_cycle_peak_lsb"], report["limit_cycle_rms_db"]
    peak_db = 20 * math.log10(peak / full) if peak > 0 else -math.inf
    rms = full * 10 ** (rms_db / 20)
    state = "; ".join(" ".join(str(v) for v in row) for row in report["limit_cycle_start_state"])
    return [f"limit cycle: peak {peak:.0f} LSB ({peak_db:.4g} dB of full scale), "
            f"RMS {rms:.1f} LSB ({rms_db:.4g} dB of full scale)",
            f"limit cycle start state (x1 x2 y1 y2 per section): {state}"]


def _as_text(words, datapath, report, warnings):
    saturate = "saturate" if datapath["saturate"] else "wrap"
    decays = "yes" if report["zero_input_decays"] else "no: a limit cycle was found"
    stop = report["stop_band_error_db"]
    lines = [
        f"datapath: {datapath['sample_bits']}-bit samples, {datapath['accumulator_bits']}-bit "
        f"accumulator, rounding {datapath['rounding']}, {saturate}",
        f"max magnitude error: {report['max_magnitude_error_db']:.6g} dB",
        f"pass band error: {report['pass_band_error_db']:.6g} dB (within 3 dB of the peak)",
        "stop band error: " + ("none (nothing 20 dB below the peak)" if stop is None
                               else f"{stop:.6g} dB (more than 20 dB below the peak)"),
        f"max pole shift: {report['max_pole_shift']:.6g}",
        f"stable: {'yes' if report['stable'] else 'no'}",
        "pole radius per section: " + " ".join(f"{r:.9g}" for r in report["pole_radii"]),
        "peak gain per section: " + " ".join(f"{g:.6g}" for g in report["peak_gain"]),
        "noise gain per section: " + " ".join(f"{g:.6g}" for g in report["noise_gain"]),
        f"output noise: {report['output_noise_db']:.6g} dB relative to full scale",
        f"zero input decays: {decays}",
    ]
    if not report["zero_input_decays"]:
        lines += _limit_cycle(report, datapath["sample_bits"])
    lines.append(f"warnings: {len(warnings)}")
    return words_text(words) + "\n".join(lines) + "\n"


def as_json_report(report):
    """The report with its start state as lists, as the JSON output holds it."""
    start = report["limit_cycle_start_state"]
    return {**report, "limit_cycle_start_state": None if start is None else start.tolist()}


def _vectors(samples, words, datapath):
    """Rows of sample index, then input and output of each channel: the file's samples cut to
    the datapath's width (an arithmetic shift of the 32-bit reading) through the words."""
    shift = 32 - datapath["sample_bits"]
    columns = [np.arange(samples.shape[0])]
    for c in range(samples.shape[1]):
        x = samples[:, c].astype(np.int64) >> shift
        columns += [x, quillon.FixedPointCascade(words, **datapath).process(x)]
    header = ["sample"] + [f"{kind}{c}" for c in range(samples.shape[1]) for kind in ("in", "out")]
    return header, np.stack(columns, axis=1)


def _write_csv(path, header, rows):
    with output_file(path) as tmp, open(tmp, "w", newline="") as out:
        writer = csv.writer(out, lineterminator="\n")
        writer.writerow(header)
        writer.writerows(rows.tolist())


def run(args):
    given = parameters(args)
    samples = _read_vectors(args.vectors[0], given) if args.vectors else None
    f = filters.design(args.family, args.type, **given)
    words = quillon.to_fixed_point(f.sections)
    datapath = _datapath(args)
    report = quillon.analyze(words, f.sections, **datapath)
    warnings = _warnings(words, report, _sweep_overflows(words, f, datapath))
    vectors = _vectors(samples, words, datapath) if samples is not None else None
    if args.plot is not None:
        from ..plot import save_quantization

        quantised = filters.from_sections(quillon.sections_of_words(words),
                                          sample_rate=f.sample_rate)
        with output_file(args.plot) as tmp:
            save_quantization(f, quantised, tmp, PLOT_FORMATS[args.plot.suffix.lower()])
    if vectors is not None:
        _write_csv(args.vectors[1], *vectors)
    for w in warnings:
        sys.stderr.write(f"vexa quantize: warning: {w}\n")
    if args.format == "json":
        sys.stdout.write(json.dumps({"sections": words, "datapath": datapath,
                                     "report": as_json_report(report), "warnings": warnings},
                                    indent=2) + "\n")
    else:
        sys.stdout.write(_as_text(words, datapath, report, warnings))
