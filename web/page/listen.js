// Listen: starts an AudioWorklet running the module on the audio thread and feeds it the
// page's designs. The sweep and the LFO move the design's frequency through the worklet's a-rate
// `frequency` AudioParam, which holds the design's frequency: an oscillator (a triangle for the
// sweep, a sinusoid for the LFO) through a wave shaper whose curve maps it, evenly in octaves,
// onto the frequencies it spans (less the design's, which the param adds); the worklet reads the
// param's value at every sample.

function control(tag, attributes, text) {
  const e = document.createElement(tag);
  Object.assign(e, attributes);
  if (text) e.textContent = text;
  return e;
}

function field(id, label, input) {
  const row = control("div", { className: "field" });
  row.append(control("label", { htmlFor: id }, label), input);
  return row;
}

// The sweep: up and down two octaves around the design's frequency, 4 s each way.
const sweepSeconds = 4;
const sweepOctaves = 2;
// The highest frequency a sweep or an LFO reaches, as a fraction of the sample rate (below half
// the sample rate, where a design's response folds).
const topFraction = 0.45;
// Points of the shaper's curve; between them it interpolates linearly (a relative error of 4e-6
// at 4 octaves each way).
const curvePoints = 1025;

const fmt = (hz) => (hz >= 1000 ? `${+(hz / 1000).toPrecision(3)} kHz` : `${+hz.toPrecision(3)} Hz`);

export class ListenPanel {
  // canModulate(parameters, structure): whether that design follows the frequency per sample.
  constructor(element, currentParameters, canModulate) {
    this.currentParameters = currentParameters;
    this.canModulate = canModulate;
    this.context = null;
    this.node = null;
    this.modulator = null;   // { oscillator, shaper } while the sweep or the LFO runs
    this.status = { running: false, frames: 0, peak: 0, error: null };
    this.button = control("button", { type: "button", id: "listen-start" }, "Start");
    this.source = control("select", { id: "listen-source" });
    this.source.append(new Option("White noise", "noise"), new Option("Sawtooth 110 Hz", "saw"));
    this.structure = control("select", { id: "listen-structure" });
    this.structure.append(new Option("svf", "svf"), new Option("df2", "df2"),
                          new Option("tdf2", "tdf2"));
    this.structure.value = "svf";
    this.hint = control("p", { id: "listen-structure-hint", className: "hint" });
    const structureRow = field("listen-structure", "Structure", this.structure);
    structureRow.append(this.hint);

    this.sweep = control("input", { type: "checkbox", id: "listen-sweep" });
    this.lfo = control("input", { type: "checkbox", id: "listen-lfo" });
    this.rate = control("input", { type: "number", id: "listen-lfo-rate", min: 0.01, max: 40, step: 0.01,
                                   value: 2 });
    this.depth = control("input", { type: "number", id: "listen-lfo-depth", min: 0.05, max: 4, step: 0.05,
                                    value: 1 });
    this.modulationHint = control("p", { id: "listen-modulation-hint", className: "hint" });
    const sweepRow = control("div");
    sweepRow.append(this.sweep, control("label", { htmlFor: "listen-sweep" }, " Sweep the frequency"));
    const lfoRow = control("div");
    lfoRow.append(this.lfo, control("label", { htmlFor: "listen-lfo" }, " LFO on the frequency"));
    const lfoFields = control("div", { id: "listen-lfo-fields" });
    lfoFields.append(field("listen-lfo-rate", "Rate (Hz)", this.rate),
                     field("listen-lfo-depth", "Depth (octaves)", this.depth));
    this.text = control("p", { id: "listen-status", className: "quiet" });
    this.text.setAttribute("role", "status");
    element.append(field("listen-source", "Source", this.source), structureRow, sweepRow, lfoRow,
                   lfoFields, this.modulationHint, this.button, this.text);

    this.button.addEventListener("click", () => (this.node ? this.stop() : this.start()));
    this.source.addEventListener("change", () => this.send({ source: this.source.value }));
    // The sweep and the LFO drive the same param: one at a time.
    this.sweep.addEventListener("change", () => {
      if (this.sweep.checked) this.lfo.checked = false;
      this.modulate();
    });
    this.lfo.addEventListener("change", () => {
      if (this.lfo.checked) this.sweep.checked = false;
      this.modulate();
    });
    for (const input of [this.rate, this.depth]) input.addEventListener("change", () => this.modulate());
    this.structure.addEventListener("change", () => {
      this.send({ structure: this.structure.value });
      this.modulate();
    });
    this.modulate();
  }

  send(message) {
    if (this.node) this.node.port.postMessage(message);
  }

  design(parameters) {
    this.send({ parameters });
    this.modulate();
  }

  // The frequencies the sweep or the LFO spans around the design's, below topFraction of the
  // sample rate at the band's upper edge (a band type keeps its width relative to its centre).
  span(parameters, rate) {
    const base = parameters.frequency;
    const octaves = this.sweep.checked ? sweepOctaves : Math.min(4, Math.max(0.05, Number(this.depth.value) || 1));
    const relativeWidth = Number.isFinite(parameters.bandwidthHz) ? parameters.bandwidthHz / base : 0;
    const top = topFraction * rate / (1 + relativeWidth / 2);
    return { lo: Math.min(base * 2 ** -octaves, top), hi: Math.min(base * 2 ** octaves, top) };
  }

  // Shows what the sweep and the LFO can do for this design, and starts, moves or stops the
  // oscillator that drives the param.
  modulate() {
    const parameters = this.currentParameters();
    const hasFrequency = parameters && Number.isFinite(parameters.frequency);
    const perSample = hasFrequency && this.canModulate(parameters, this.structure.value);
    for (const input of [this.sweep, this.lfo]) {
      input.disabled = !hasFrequency;
      if (!hasFrequency) input.checked = false;
    }
    this.rate.disabled = this.depth.disabled = !this.lfo.checked;
    const on = this.sweep.checked || this.lfo.checked;
    const rate = this.context ? this.context.sampleRate : parameters?.sampleRate || 48000;
    const range = hasFrequency ? this.span(parameters, rate) : null;
    this.structureHint();
    if (!hasFrequency)
      this.modulationHint.textContent = "This design has no frequency to move: the sweep and the LFO are off.";
    else if (!on)
      this.modulationHint.textContent = perSample
        ? "The sweep and the LFO move the frequency at every sample (processModulated)."
        : this.blockHint();
    else
      this.modulationHint.textContent = `From ${fmt(range.lo)} to ${fmt(range.hi)}, ` +
        (perSample ? "at every sample (processModulated)." : "block by block (a ramped redesign per block).");
    if (!this.node) return;
    this.send({ modulating: on });
    // The param holds the design's frequency; the shaper adds the modulation's offset from it.
    const base = this.paramValue(parameters);
    this.node.parameters.get("frequency").value = base;
    if (!on) return this.stopModulator();
    const { oscillator, shaper } = this.modulator || this.startModulator();
    // The LFO a cosine, so that it starts at the top of its span; the sweep from the middle.
    if (this.sweep.checked) oscillator.type = "triangle";
    else oscillator.setPeriodicWave(new PeriodicWave(this.context, { real: [0, 1], imag: [0, 0] }));
    oscillator.frequency.value = this.sweep.checked ? 1 / (2 * sweepSeconds) : Number(this.rate.value) || 2;
    const curve = new Float32Array(curvePoints);
    for (let i = 0; i < curvePoints; ++i) curve[i] = range.lo * (range.hi / range.lo) ** (i / (curvePoints - 1)) - base;
    shaper.curve = curve;
  }

  // The design's frequency within the param's range (0 to half the context's sample rate).
  paramValue(parameters) {
    const hz = parameters && Number.isFinite(parameters.frequency) ? parameters.frequency : 0;
    return Math.min(Math.max(hz, 0), this.context.sampleRate / 2);
  }

  structureHint() {
    this.hint.textContent = this.structure.value === "svf"
      ? "Runs in the state-variable structure (svf) by default: click-free as the frequency moves."
      : `Runs in ${this.structure.value}: a sweep may click, and fast sweeps can make the direct forms unstable; svf does not.`;
  }

  blockHint() {
    return this.structure.value === "svf"
      ? "This design is not scaled in frequency from a prototype: the sweep and the LFO move it block by block (a ramped redesign per block)."
      : `In ${this.structure.value} the sweep and the LFO move the design block by block (a ramped redesign per block); svf follows them at every sample.`;
  }

  startModulator() {
    const oscillator = new OscillatorNode(this.context, { frequency: 2 });
    const shaper = new WaveShaperNode(this.context);
    oscillator.connect(shaper).connect(this.node.parameters.get("frequency"));
    oscillator.start();
    this.modulator = { oscillator, shaper };
    return this.modulator;
  }

  stopModulator() {
    if (!this.modulator) return;
    this.modulator.oscillator.stop();
    this.modulator.oscillator.disconnect();
    this.modulator.shaper.disconnect();
    this.modulator = null;
  }

  async start() {
    this.status = { running: false, frames: 0, peak: 0, error: null };
    try {
      this.context = new AudioContext();
      const [wasm] = await Promise.all([
        WebAssembly.compileStreaming(fetch(new URL("vexa.wasm", import.meta.url))),
        this.context.audioWorklet.addModule(new URL("listen-worklet.js", import.meta.url)),
      ]);
      const parameters = this.currentParameters();
      this.node = new AudioWorkletNode(this.context, "vexa-listen", {
        numberOfInputs: 0, outputChannelCount: [2],
        parameterData: { frequency: this.paramValue(parameters) },
        processorOptions: { wasm, parameters, source: this.source.value,
                            structure: this.structure.value,
                            modulating: this.sweep.checked || this.lfo.checked },
      });
      this.node.port.onmessage = (e) => this.report(e.data);
      this.node.onprocessorerror = (e) => this.report({ error: "the audio thread failed: " + (e.message || "error") });
      this.node.connect(this.context.destination);
      this.modulate();
      await this.context.resume();
      this.status.running = true;
      this.button.textContent = "Stop";
      this.text.textContent = `Playing at ${this.context.sampleRate} Hz`;
    } catch (e) {
      this.status.error = String(e.message || e);
      this.text.textContent = "Cannot play: " + this.status.error;
    }
  }

  // The next block the worklet renders, in and out, with the state before it, the param's
  // values at each sample and the sections after it (for tests).
  capture() {
    return new Promise((resolve) => {
      this.captured = resolve;
      this.send({ capture: true });
    });
  }

  report(message) {
    if (message.error) this.status.error = message.error;
    if (message.captured && this.captured) {
      const c = message.captured;
      this.captured({ ...c, input: Array.from(c.input), output: Array.from(c.output), state: Array.from(c.state),
                      frequency: c.frequency && Array.from(c.frequency), sections: Array.from(c.sections) });
      this.captured = null;
    }
    if (message.refused) {
      this.status.refused = message.refused;
      this.text.textContent = "The audio thread kept its design: " + message.refused;
    }
    if (message.frames) {
      this.status.frames = message.frames;
      this.status.blockLength = message.blockLength;
      this.status.peak = message.peak;
      this.status.sampleRate = message.sampleRate;
      this.status.structure = message.structure;
      this.status.perSample = message.perSample;
      this.status.frequency = message.frequency;
      if (message.first) this.status.first = { input: Array.from(message.first.input),
                                               output: Array.from(message.first.output) };
    }
  }

  async stop() {
    this.stopModulator();
    this.node.disconnect();
    this.node = null;
    await this.context.close();
    this.context = null;
    this.status.running = false;
    this.button.textContent = "Start";
    this.text.textContent = "";
  }
}
