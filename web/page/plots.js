// The response plots (uPlot): magnitude, phase and group delay over a log frequency axis,
// impulse and step responses, and the pole-zero map with the unit circle (a canvas).
import uPlot from "./lib/uPlot.esm.js";

export const responsePoints = 1024;
export const timePoints = 256;

// responsePoints frequencies, log-spaced from fs / 10^4 to half the sample rate.
export function plotFrequencies(sampleRate) {
  const lo = sampleRate * 1e-4, hi = sampleRate / 2;
  return Float64Array.from({ length: responsePoints },
    (_, i) => lo * Math.pow(hi / lo, i / (responsePoints - 1)));
}

// The first timePoints samples of the design's impulse and step responses, from fresh state.
export function timeResponses(vexa, parameters) {
  const run = (first, rest) => {
    const x = new Float64Array(timePoints).fill(rest);
    x[0] = first;
    const filter = vexa.design(Object.assign({}, parameters, { channels: 1 }));
    try {
      filter.process(x);
    } finally {
      filter.delete();
    }
    return x;
  };
  return { impulse: run(1, 0), step: run(1, 1) };
}

function finite(values) {
  let lo = Infinity, hi = -Infinity;
  for (const v of values) if (Number.isFinite(v)) { lo = Math.min(lo, v); hi = Math.max(hi, v); }
  return lo <= hi ? [lo, hi] : [-1, 1];
}

function chart(element, label, logX, yRange) {
  const opts = {
    width: 400, height: 220,
    scales: { x: logX ? { distr: 3, time: false } : { time: false }, y: yRange ? { range: yRange } : {} },
    axes: [{ label: logX ? "Hz" : "samples" }, { size: 56 }],
    series: [{ label: logX ? "Hz" : "n" }, { label, stroke: "#1f5fbf", width: 1.5, points: { show: false } }],
    legend: { live: true },
    cursor: { drag: { x: false, y: false } },
  };
  return new uPlot(opts, [[1, 2], [0, 0]], element);
}

// The magnitude axis spans at most 200 dB below the peak.
function magnitudeRange(u) {
  const [dataLo, dataHi] = finite(u.data[1]);
  const top = Math.ceil((dataHi + 5) / 10) * 10;
  return [Math.max(dataLo - 5, top - 200), top];
}

function spreadRange(u) {
  const [lo, hi] = finite(u.data[1]);
  const pad = Math.max((hi - lo) * 0.08, 1e-3 * Math.max(1, Math.abs(hi)));
  return [lo - pad, hi + pad];
}

export class Plots {
  constructor() {
    this.magnitude = chart(document.getElementById("plot-magnitude"), "dB", true, magnitudeRange);
    this.phase = chart(document.getElementById("plot-phase"), "rad", true, spreadRange);
    this.delay = chart(document.getElementById("plot-delay"), "samples", true, spreadRange);
    this.impulse = chart(document.getElementById("plot-impulse"), "h[n]", false, spreadRange);
    this.step = chart(document.getElementById("plot-step"), "s[n]", false, spreadRange);
    this.charts = [this.magnitude, this.phase, this.delay, this.impulse, this.step];
    this.poles = document.getElementById("plot-poles");
    this.readout = document.getElementById("poles-readout");
    this.poles.addEventListener("mousemove", (e) => this.hoverPoles(e));
    this.data = null;
    const resize = () => {
      for (const c of this.charts) {
        const width = c.root.parentElement.clientWidth - 12;
        if (width > 100) c.setSize({ width, height: 220 });
      }
    };
    new ResizeObserver(resize).observe(document.getElementById("plots"));
  }

  // Draws a design; returns what was plotted, for tests and embedding.
  draw(vexa, filter, parameters) {
    const frequencies = plotFrequencies(filter.sampleRate);
    const response = filter.response(frequencies);
    const time = timeResponses(vexa, parameters);
    const n = Float64Array.from({ length: timePoints }, (_, i) => i);
    // Drawn down to 200 dB below the peak: deeper values (zeros reach -300 dB) sit on the floor.
    const [, top] = finite(response.magnitudeDb);
    const floor = Math.ceil((top + 5) / 10) * 10 - 200;
    this.magnitude.setData([frequencies, response.magnitudeDb.map((v) => Math.max(v, floor))]);
    this.phase.setData([frequencies, response.phase]);
    this.delay.setData([frequencies, response.groupDelay.map((v) => (Number.isFinite(v) ? v : null))]);
    this.impulse.setData([n, time.impulse]);
    this.step.setData([n, time.step]);
    this.data = { frequencies, response, impulse: time.impulse, step: time.step, polesZeros: filter.polesZeros };
    this.drawPoles(this.data.polesZeros);
    return this.data;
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
