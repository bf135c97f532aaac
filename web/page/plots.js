// The response plots (uPlot): magnitude, phase and group delay over a log or linear frequency
// axis that ends at half the sample rate, impulse and step responses as long as they last, and
// the pole-zero map with the unit circle (a canvas). Dragging across a plot zooms it; the
// frequency plots then evaluate the response afresh within the range shown.
import uPlot from "./lib/uPlot.esm.js";

// The log axis starts at fs * logStart; the linear axis at 0.
export const logStart = 1e-4;
// Points of the even grid across a view, and its widest spacing as a part of fs: every band of
// 1% of fs holds at least 80 points whatever the view.
const evenPoints = 2000, widestStep = 1 / 8000;
const logPoints = 1024;
// Steps around each pole and zero, in units of its distance from the unit circle: the response
// changes fastest there.
const featureSteps = [0, 0.25, 0.5, 1, 2, 4, 8, 16];
// Impulse and step responses run until they stay within settled * peak of their end value.
export const settled = 1e-4;
export const longestResponse = 65536;
const responseBlock = 4096;

export function fullView(sampleRate, log) {
  return { log, lo: log ? sampleRate * logStart : 0, hi: sampleRate / 2 };
}

// The frequencies drawn in a view: log- and evenly spaced points across it, and points packed
// around the angle of every pole and zero.
export function plotFrequencies(sampleRate, view, polesZeros) {
  const { lo, hi } = view;
  const points = [];
  const logLo = Math.max(lo, sampleRate * logStart * 0.1);
  for (let i = 0; i < logPoints; ++i) points.push(logLo * Math.pow(hi / logLo, i / (logPoints - 1)));
  const step = Math.min((hi - lo) / evenPoints, sampleRate * widestStep);
  const count = Math.ceil((hi - lo) / step);
  for (let i = 0; i <= count; ++i) points.push(lo + (hi - lo) * (i / count));
  if (polesZeros)
    for (const [re, im] of polesZeros.poles.concat(polesZeros.zeros)) {
      if (im < 0) continue;
      const centre = Math.atan2(im, re) / (2 * Math.PI) * sampleRate;
      const width = Math.max(Math.abs(1 - Math.hypot(re, im)), 1e-9) * sampleRate / (2 * Math.PI);
      for (const k of featureSteps) points.push(centre - k * width, centre + k * width);
    }
  const floor = view.log ? Math.max(lo, Number.MIN_VALUE) : lo;
  const kept = Float64Array.from(points.filter((f) => f >= floor && f <= hi)).sort();
  return kept.filter((f, i) => i === 0 || f > kept[i - 1]);
}

// A response of the design from fresh state to x[0] = 1 and then `rest` (0: impulse, 1: step),
// until it has settled to within `settled` of its peak around its end value `end`, or for
// longestResponse samples.
function timeResponse(vexa, parameters, rest, end) {
  const filter = vexa.design(Object.assign({}, parameters, { channels: 1 }));
  const out = new Float64Array(longestResponse);
  let length = 0, peak = 0, lastOff = 0;
  try {
    while (length < longestResponse) {
      const block = out.subarray(length, length + responseBlock).fill(rest);
      if (length === 0) block[0] = 1;
      filter.process(block);
      for (let i = 0; i < block.length; ++i) {
        peak = Math.max(peak, Math.abs(block[i]));
        if (!(Math.abs(block[i] - end) <= settled * peak)) lastOff = length + i;
      }
      length += block.length;
      if (length - lastOff > responseBlock / 2) break;
    }
  } finally {
    filter.delete();
  }
  // A little past the last sample away from the end value, at least 32 samples.
  return out.slice(0, Math.min(length, Math.max(32, Math.ceil((lastOff + 1) * 1.1))));
}

export function timeResponses(vexa, filter, parameters) {
  const dc = filter.response([0]).magnitudeDb[0];
  const sign = Math.cos(filter.response([0]).phase[0]) < 0 ? -1 : 1;
  const dcGain = Number.isFinite(dc) ? sign * Math.pow(10, dc / 20) : 0;
  return { impulse: timeResponse(vexa, parameters, 0, 0), step: timeResponse(vexa, parameters, 1, dcGain) };
}

function finite(values) {
  let lo = Infinity, hi = -Infinity;
  for (const v of values) if (Number.isFinite(v)) { lo = Math.min(lo, v); hi = Math.max(hi, v); }
  return lo <= hi ? [lo, hi] : [-1, 1];
}

function spreadRange(u) {
  const [lo, hi] = finite(u.data[1]);
  const pad = Math.max((hi - lo) * 0.08, 1e-3 * Math.max(1, Math.abs(hi)));
  return [lo - pad, hi + pad];
}

// The magnitude axis spans at most 200 dB below the peak.
function magnitudeRange(data) {
  const [dataLo, dataHi] = finite(data);
  const top = Math.ceil((dataHi + 5) / 10) * 10;
  return [Math.max(dataLo - 5, top - 200), top];
}

// The regions a requirement forbids, for the design types designFor makes: [from Hz, to Hz,
// the limit in dB, whether the response must stay above it].
export function forbiddenRegions(requirements, sampleRate) {
  const { type, passHz, stopHz, passDb, stopDb } = requirements;
  const half = sampleRate / 2;
  const pass = (lo, hi) => [lo, hi, -passDb, true];
  const stop = (lo, hi) => [lo, hi, -stopDb, false];
  if (type === "lowpass") return [pass(0, passHz), stop(stopHz, half)];
  if (type === "highpass") return [pass(passHz, half), stop(0, stopHz)];
  if (type === "bandpass") return [pass(passHz[0], passHz[1]), stop(0, stopHz[0]), stop(stopHz[1], half)];
  return [pass(0, passHz[0]), pass(passHz[1], half), stop(stopHz[0], stopHz[1])];
}

export class Plots {
  constructor() {
    this.log = true;
    this.view = null;          // null: the whole axis; else {log, lo, hi}
    this.passBand = false;
    this.requirements = null;  // drawn over the magnitude while the design is the one found
    this.current = null;
    this.data = null;
    this.frequencyCharts = [];
    this.impulse = this.timeChart("plot-impulse", "h[n]");
    this.step = this.timeChart("plot-step", "s[n]");
    this.makeFrequencyCharts();
    this.poles = document.getElementById("plot-poles");
    this.readout = document.getElementById("poles-readout");
    this.poles.addEventListener("mousemove", (e) => this.hoverPoles(e));
    new ResizeObserver(() => this.resize()).observe(document.getElementById("plots"));
  }

  charts() {
    return this.frequencyCharts.concat([this.impulse, this.step]);
  }

  resize() {
    for (const c of this.charts()) {
      const width = c.root.parentElement.clientWidth - 12;
      if (width > 100 && width !== c.width) c.setSize({ width, height: 220 });
    }
  }

  // Magnitude, phase and group delay over the axis chosen: a drag zooms all three to the range
  // it spans, a double click goes back to the whole axis.
  makeFrequencyCharts() {
    for (const c of this.frequencyCharts) c.destroy();
    const make = (id, label, yRange) => {
      const element = document.getElementById(id);
      const chart = new uPlot({
        width: Math.max(300, element.clientWidth - 12 || 400), height: 220,
        scales: {
          x: Object.assign(this.log ? { distr: 3, log: 10 } : {}, { time: false, range: () => this.xRange() }),
          y: { range: yRange },
        },
        axes: [{ label: "Hz" }, { size: 56 }],
        series: [{ label: "Hz" }, { label, stroke: "#1f5fbf", width: 1.5, points: { show: false } }],
        legend: { live: true },
        cursor: { drag: { x: true, y: false, setScale: false }, bind: { dblclick: () => () => { this.resetZoom(); return null; } } },
        hooks: {
          setSelect: [(u) => {
            if (u.select.width < 3) return;
            const lo = u.posToVal(u.select.left, "x"), hi = u.posToVal(u.select.left + u.select.width, "x");
            u.setSelect({ left: 0, top: 0, width: 0, height: 0 }, false);
            this.zoom(lo, hi);
          }],
          draw: id === "plot-magnitude" ? [(u) => this.drawRequirements(u)] : [],
        },
      }, [[1, 2], [0, 0]], element);
      return chart;
    };
    this.magnitude = make("plot-magnitude", "dB", (u) => this.magnitudeRange(u));
    this.phase = make("plot-phase", "rad", spreadRange);
    this.delay = make("plot-delay", "samples", () => this.delayRange);
    this.frequencyCharts = [this.magnitude, this.phase, this.delay];
  }

  timeChart(id, label) {
    return new uPlot({
      width: 400, height: 220,
      scales: { x: { time: false }, y: { range: spreadRange } },
      axes: [{ label: "samples" }, { size: 56 }],
      series: [{ label: "n" }, { label, stroke: "#1f5fbf", width: 1.5, points: { show: false } }],
      legend: { live: true },
      cursor: { drag: { x: true, y: false } },
    }, [[0, 1], [0, 0]], document.getElementById(id));
  }

  sampleRate() {
    return this.current ? this.current.filter.sampleRate : 48000;
  }

  xRange() {
    const v = this.shownView();
    return [v.lo, v.hi];
  }

  shownView() {
    return this.view || fullView(this.sampleRate(), this.log);
  }

  magnitudeRange(u) {
    return this.passBand && this.passBandRange ? this.passBandRange : magnitudeRange(u.data[1]);
  }

  // Zooms the frequency plots to [lo, hi] Hz (within the axis), the response evaluated afresh.
  zoom(lo, hi) {
    const full = fullView(this.sampleRate(), this.log);
    lo = Math.max(full.lo, Math.min(lo, hi));
    hi = Math.min(full.hi, Math.max(lo, hi));
    if (!(hi - lo > full.hi * 1e-9)) return;
    this.view = { log: this.log, lo, hi };
    this.passBand = false;
    this.redraw();
  }

  resetZoom() {
    this.view = null;
    this.passBand = false;
    for (const c of [this.impulse, this.step]) c.setScale("x", { min: 0, max: c.data[0].length - 1 });
    this.redraw();
  }

  setAxis(log) {
    if (log === this.log) return;
    this.log = log;
    this.view = null;
    this.passBand = false;
    this.makeFrequencyCharts();
    this.resize();
    this.redraw();
  }

  // The pass band in view: the frequencies where the magnitude lies within the ripple allowed
  // (the requirement's pass loss, the design's ripple, else 3.01 dB) of its peak, and a
  // magnitude axis that spans just that ripple.
  showPassBand() {
    if (!this.current) return;
    const { filter, parameters } = this.current;
    const full = fullView(filter.sampleRate, this.log);
    const frequencies = plotFrequencies(filter.sampleRate, full, filter.polesZeros);
    const db = filter.response(frequencies).magnitudeDb;
    const [, top] = finite(db);
    const depth = (this.requirements && this.requirements.passDb) || parameters.rippleDb || 3.01;
    let lo = Infinity, hi = -Infinity;
    frequencies.forEach((f, i) => { if (db[i] >= top - depth) { lo = Math.min(lo, f); hi = Math.max(hi, f); } });
    if (!(lo < hi)) return;
    const widen = this.log ? [lo / 1.1, hi * 1.1] : [lo - 0.05 * (hi - lo), hi + 0.05 * (hi - lo)];
    this.view = { log: this.log, lo: Math.max(full.lo, widen[0]), hi: Math.min(full.hi, widen[1]) };
    this.passBand = true;
    this.passBandRange = [top - 1.5 * depth, top + 0.25 * depth];
    this.redraw();
  }

  setRequirements(requirements) {
    this.requirements = requirements;
    if (this.data) this.data.requirements = requirements;
    document.getElementById("magnitude-note").textContent =
      requirements ? "· requirements shaded" : "";
    this.magnitude.redraw(false, false);
  }

  redraw() {
    if (this.current) this.draw(this.current.vexa, this.current.filter, this.current.parameters);
  }

  // Draws a design; returns what was plotted, for tests and embedding.
  draw(vexa, filter, parameters) {
    this.current = { vexa, filter, parameters };
    const full = fullView(filter.sampleRate, this.log);
    if (this.view && (this.view.hi > full.hi || this.view.lo < full.lo)) this.view = null;
    const view = this.shownView();
    const polesZeros = filter.polesZeros;
    const frequencies = plotFrequencies(filter.sampleRate, view, polesZeros);
    const response = filter.response(frequencies);
    const time = timeResponses(vexa, filter, parameters);
    // Drawn down to 200 dB below the peak: deeper values (zeros reach -300 dB) sit on the floor.
    const [, top] = finite(response.magnitudeDb);
    const floor = Math.ceil((top + 5) / 10) * 10 - 200;
    this.magnitude.setData([frequencies, response.magnitudeDb.map((v) => Math.max(v, floor))]);
    this.phase.setData([frequencies, response.phase]);
    // The delay's axis spans its values where |H| is within 60 dB of the peak: beside a zero on
    // the unit circle it swings by orders of magnitude more.
    const delay = response.groupDelay.map((v) => (Number.isFinite(v) ? v : null));
    const audible = delay.filter((v, i) => v !== null && response.magnitudeDb[i] >= top - 60);
    const [dLo, dHi] = finite(audible.length ? audible : delay);
    const pad = Math.max((dHi - dLo) * 0.08, 1e-3 * Math.max(1, Math.abs(dHi)));
    this.delayRange = [dLo - pad, dHi + pad];
    this.delay.setData([frequencies, delay]);
    const n = (length) => Float64Array.from({ length }, (_, i) => i);
    this.impulse.setData([n(time.impulse.length), time.impulse]);
    this.step.setData([n(time.step.length), time.step]);
    this.data = { frequencies, response, impulse: time.impulse, step: time.step, polesZeros,
                  view: Object.assign({}, view), passBand: this.passBand,
                  magnitudeRange: this.passBand ? this.passBandRange : magnitudeRange(this.magnitude.data[1]),
                  requirements: this.requirements };
    this.drawPoles(polesZeros);
    document.dispatchEvent(new CustomEvent("plots-drawn"));
    return this.data;
  }

  // The requirement's forbidden regions, shaded, with their limits as lines.
  drawRequirements(u) {
    if (!this.requirements || !this.current) return;
    const g = u.ctx, box = u.bbox;
    g.save();
    g.beginPath();
    g.rect(box.left, box.top, box.width, box.height);
    g.clip();
    for (const [from, to, limit, above] of forbiddenRegions(this.requirements, this.sampleRate())) {
      const x0 = Math.max(box.left, u.valToPos(Math.max(from, u.scales.x.min), "x", true));
      const x1 = Math.min(box.left + box.width, u.valToPos(Math.min(to, u.scales.x.max), "x", true));
      if (!(x1 > x0)) continue;
      const y = u.valToPos(limit, "y", true);
      g.fillStyle = "rgba(179, 38, 30, 0.12)";
      if (above) g.fillRect(x0, y, x1 - x0, box.top + box.height - y);
      else g.fillRect(x0, box.top, x1 - x0, y - box.top);
      g.strokeStyle = "#b3261e";
      g.lineWidth = 1.5;
      g.setLineDash([5, 3]);
      g.beginPath(); g.moveTo(x0, y); g.lineTo(x1, y); g.stroke();
    }
    g.restore();
  }

  // The map spans the unit circle and every pole and zero.
  drawPoles(pz) {
    const c = this.poles, g = c.getContext("2d");
    const all = pz.poles.concat(pz.zeros);
    const reach = Math.max(1.1, ...all.map(([re, im]) => Math.hypot(re, im) * 1.1));
    const size = c.width, scale = size / 2 / reach;
    this.toCanvas = ([re, im]) => [size / 2 + re * scale, size / 2 - im * scale];
    g.clearRect(0, 0, size, size);
    g.strokeStyle = "#c4cad3";
    g.beginPath(); g.moveTo(0, size / 2); g.lineTo(size, size / 2);
    g.moveTo(size / 2, 0); g.lineTo(size / 2, size); g.stroke();
    g.strokeStyle = "#5a6472";
    g.beginPath(); g.arc(size / 2, size / 2, scale, 0, 2 * Math.PI); g.stroke();
    g.lineWidth = 1.5;
    g.strokeStyle = "#1f5fbf";
    for (const z of pz.zeros) {
      const [x, y] = this.toCanvas(z);
      g.beginPath(); g.arc(x, y, 4.5, 0, 2 * Math.PI); g.stroke();
    }
    g.strokeStyle = "#b3261e";
    for (const p of pz.poles) {
      const [x, y] = this.toCanvas(p);
      g.beginPath(); g.moveTo(x - 4.5, y - 4.5); g.lineTo(x + 4.5, y + 4.5);
      g.moveTo(x + 4.5, y - 4.5); g.lineTo(x - 4.5, y + 4.5); g.stroke();
    }
    g.lineWidth = 1;
  }

  hoverPoles(event) {
    if (!this.data) return;
    const box = this.poles.getBoundingClientRect();
    const x = (event.clientX - box.left) * (this.poles.width / box.width);
    const y = (event.clientY - box.top) * (this.poles.height / box.height);
    let best = null, bestDistance = 12;
    const pz = this.data.polesZeros;
    for (const [kind, list] of [["pole", pz.poles], ["zero", pz.zeros]])
      for (const point of list) {
        const [px, py] = this.toCanvas(point);
        const d = Math.hypot(px - x, py - y);
        if (d < bestDistance) { bestDistance = d; best = [kind, point]; }
      }
    this.readout.textContent = best
      ? `${best[0]} ${best[1][0].toPrecision(6)} ${best[1][1] < 0 ? "−" : "+"} ${Math.abs(best[1][1]).toPrecision(6)}j, ` +
        `radius ${Math.hypot(...best[1]).toPrecision(6)}`
      : "";
  }
}
