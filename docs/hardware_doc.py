"""Writes docs/hardware.md from docs/hardware.md.in: every `    $ vexa ...` command of the
template is run and its output (standard error and output as a terminal shows them, and the
exit status when it is not 0) put under it; every {{name}} is a figure measured here with the
module. A command written `    $! vexa ...` is shown but not run. Run by scripts/hardware-doc;
python/tests/test_hardware_doc.py renders it again and compares.

    python docs/hardware_doc.py [--check | --figure]"""

import argparse
import itertools
import re
import shlex
import subprocess
import sys
from pathlib import Path

import numpy as np

import vexa
from vexa import quillon

DOCS = Path(__file__).resolve().parent
TEMPLATE, TARGET = DOCS / "hardware.md.in", DOCS / "hardware.md"
FIGURE = "hardware-elliptic.png"

ELLIPTIC = dict(order=6, frequency=1000.0, ripple_db=0.5, stop_db=60.0, sample_rate=48000.0)
ELLIPTIC_ARGS = ("elliptic lowpass --order 6 --frequency 1000 --ripple-db 0.5 --stop-db 60 "
                 "--sample-rate 48000")
SPREAD_ORDER = (1, 2, 0)  # the order the doc's Python example uses


def run(command):
    """The lines a terminal shows for `vexa ARGS` (stderr and stdout in the order written)."""
    done = subprocess.run([sys.executable, "-m", "vexa", *shlex.split(command)], text=True,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    lines = done.stdout.splitlines()
    if done.returncode:
        lines.append(f"[exit status {done.returncode}]")
    return lines


def _commands(template):
    """The template with each command's output under it."""
    out, lines, i = [], template.splitlines(), 0
    while i < len(lines):
        line = lines[i]
        shown = re.match(r"    \$(!?) vexa (.*)$", line)
        if not shown:
            out.append(line)
            i += 1
            continue
        command = [shown.group(2)]
        out.append(line.replace("$!", "$", 1))
        while command[-1].endswith("\\"):
            i += 1
            out.append(lines[i])
            command[-1] = command[-1][:-1]
            command.append(lines[i].strip())
        if not shown.group(1):
            out += ["    " + text if text else "" for text in run(" ".join(command))]
        i += 1
    return "\n".join(out) + "\n"


def spread(sos, sample_bits=24):
    """Each section's numerator scaled so that sum |h| up to its output is 1 / 1.01, in turn:
    the doc's Python example."""
    sos = np.array(sos)
    for k in range(len(sos)):
        report = quillon.analyze(quillon.to_fixed_point(sos), sos, sample_bits=sample_bits)
        sos[k, :3] /= 1.01 * report["peak_gain"][k]
    return sos


def _level_of_worst_error(f, words):
    """dB of the design's |H| where the words' magnitude departs from it most (the report's
    grid, above -100 dB)."""
    hz = np.linspace(0.0, f.sample_rate / 2, 4096)
    ideal = np.abs(f.response(hz))
    held = vexa.from_sections(quillon.sections_of_words(words), sample_rate=f.sample_rate)
    error = np.abs(20 * np.log10(np.abs(held.response(hz)) / np.maximum(ideal, 1e-300)))
    error[ideal <= 1e-5] = 0
    return 20 * np.log10(ideal[np.argmax(error)])


def figures():
    """Every {{name}} of the template."""
    f = vexa.design("elliptic", "lowpass", **ELLIPTIC)
    words = quillon.to_fixed_point(f.sections)
    report = quillon.analyze(words, f.sections)
    radii = report["pole_radii"]
    v = {
        "elliptic": ELLIPTIC_ARGS,
        "figure": FIGURE,
        "max_error": f"{report['max_magnitude_error_db']:.3g}",
        "pass_error": f"{report['pass_band_error_db']:.2g}",
        "worst_error_level": f"{_level_of_worst_error(f, words):.1f}",
        "first_peak_gain": f"{report['peak_gain'][0]:.3g}",
        "first_peak_gain_db": f"{20 * np.log10(report['peak_gain'][0]):.0f}",
        "most_resonant": str(int(np.argmax(radii))),
        "largest_radius": f"{max(radii):.4f}",
        "elliptic_cycle_lsb": f"{report['limit_cycle_peak_lsb']:.0f}",
        "elliptic_cycle_db": f"{report['limit_cycle_rms_db']:.0f}",
    }
    slow = vexa.design("butterworth", "lowpass", order=4, frequency=100.0, sample_rate=48000.0)
    cycle = quillon.analyze(quillon.to_fixed_point(slow.sections), slow.sections)
    v["cycle_lsb"] = f"{cycle['limit_cycle_peak_lsb']:.0f}"
    v["cycle_db"] = f"{cycle['limit_cycle_rms_db']:.0f}"
    v["cycle_radii"] = ", ".join(f"{r:.4f}" for r in cycle["pole_radii"])
    narrow = vexa.design("butterworth", "lowpass", order=2, frequency=1.0, sample_rate=48000.0)
    v["narrow_b"] = f"{abs(narrow.sections[0, 0]):.2g}"
    v["b_step"] = f"{2.0 ** -16:.2g}"

    rows, measured = [], {}
    for order in itertools.permutations(range(len(f.sections))):
        sos = spread(f.sections[list(order)])
        r = quillon.analyze(quillon.to_fixed_point(sos), sos)
        measured[order] = (sos, r)
        rows.append(f"| {', '.join(map(str, order))} | "
                    f"{', '.join(f'{g:.0f}' for g in r['noise_gain'])} | "
                    f"{r['output_noise_db']:.1f} dB | {r['pass_band_error_db']:.3f} dB | "
                    f"{r['stop_band_error_db']:.2f} dB |")
    v["order_table"] = "\n".join(rows)
    quietest = min(measured, key=lambda o: measured[o][1]["output_noise_db"])
    closest = min(measured, key=lambda o: measured[o][1]["max_magnitude_error_db"])
    # What the prose says of these figures; if a change of the design or the report made it
    # false, the doc must say something else.
    claims = {
        f"order {SPREAD_ORDER} has the lowest noise and the smallest error":
            quietest == closest == SPREAD_ORDER,
        "the most resonant section is last in it": SPREAD_ORDER[-1] == int(np.argmax(radii)),
        "every order's largest error is in its stop band":
            all(m[1]["max_magnitude_error_db"] == m[1]["stop_band_error_db"]
                for m in measured.values()),
        "the elliptic design's largest error is in its stop band":
            report["max_magnitude_error_db"] == report["stop_band_error_db"],
        "the elliptic design has a limit cycle": not report["zero_input_decays"],
        "spreading the gain in the design's order makes the error larger":
            measured[tuple(range(len(f.sections)))][1]["max_magnitude_error_db"] >
            report["max_magnitude_error_db"],
    }
    for claim, holds in claims.items():
        if not holds:
            raise SystemExit(f"docs/hardware.md.in says what the measurements no longer show: "
                             f"{claim}")
    v["worst_pass_error"] = f"{max(m[1]['pass_band_error_db'] for m in measured.values()):.2f}"
    sos, r = measured[SPREAD_ORDER]
    spread_design = vexa.from_sections(sos, sample_rate=f.sample_rate)
    level = np.max(np.abs(spread_design.response(np.linspace(0.0, ELLIPTIC["frequency"], 512))))
    sos16 = spread(f.sections[list(SPREAD_ORDER)], sample_bits=16)
    r16 = quillon.analyze(quillon.to_fixed_point(sos16), sos16, sample_bits=16)
    errors = [m[1]["max_magnitude_error_db"] for m in measured.values()]
    design_order = measured[tuple(range(len(f.sections)))][1]
    v.update({
        "order": ", ".join(map(str, SPREAD_ORDER)),
        "spread_peak_gains": " ".join(f"{g:.3f}" for g in r["peak_gain"]),
        "spread_noise": f"{r['output_noise_db']:.1f}",
        "spread_error": f"{r['max_magnitude_error_db']:.2f}",
        "spread_pass_error": f"{r['pass_band_error_db']:.3f}",
        "least_error": f"{min(errors):.2f}",
        "most_error": f"{max(errors):.2f}",
        "design_order_noise": f"{design_order['output_noise_db']:.1f}",
        "design_order_error": f"{design_order['max_magnitude_error_db']:.2f}",
        "spread_level": f"{20 * np.log10(level):.1f}",
        "spread_noise_16": f"{r16['output_noise_db']:.1f}",
    })
    return v


def render():
    """docs/hardware.md as the template, the commands and the figures make it."""
    text = TEMPLATE.read_text()
    values = figures()
    text = re.sub(r"\{\{(\w+)\}\}", lambda m: values[m.group(1)], text)
    return _commands(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true",
                        help="compare with docs/hardware.md instead of writing it "
                        "(exit status 1: it differs)")
    parser.add_argument("--figure", action="store_true", help=f"draw docs/{FIGURE} too")
    args = parser.parse_args()
    text = render()
    if args.check:
        sys.exit(0 if TARGET.read_text() == text else 1)
    TARGET.write_text(text)
    if args.figure:
        run(f"quantize {ELLIPTIC_ARGS} --plot {DOCS / FIGURE}")


if __name__ == "__main__":
    main()
