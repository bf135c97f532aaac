// The listen processor: white noise or a sawtooth through the designed filter, run by the same
// module as the page, in the audio thread. The page sends the compiled module (a worklet can
// neither fetch nor wait for a compilation) and every new design. While the page's sweep or LFO
// runs, the design's frequency follows the a-rate `frequency` param: at every sample through
// processModulated where the filter can follow it (svf, a design scaled from its prototype),
// else by a redesign ramped over each block. The filter runs in the structure the panel chose
// (svf unless another is chosen) with the anti-denormal offset on: WebAssembly has no
// flush-to-zero mode, and a decay into denormal numbers would slow the audio thread.
import createVexa from "./vexa.mjs";

// The lowest frequency the param moves a design to, as a fraction of the sample rate (the
// design table's nearest approach to 0).
const bottomFraction = 1e-5;
// The highest, at the upper edge of a band type (where a design's response folds beyond).
const topFraction = 0.49;

class ListenProcessor extends AudioWorkletProcessor {
  static get parameterDescriptors() {
    return [{ name: "frequency", defaultValue: 1000, minValue: 0, maxValue: sampleRate / 2, automationRate: "a-rate" }];
  }

  constructor(options) {
    super();
    const { wasm, parameters, source, structure, modulating } = options.processorOptions;
    // Instantiated synchronously from the page's compiled module; locateFile keeps the loader
    // from building a URL (the audio thread has no URL class).
    const instantiateWasm = (imports, receive) => {
      const instance = new WebAssembly.Instance(wasm, imports);
      receive(instance, wasm);
      return instance.exports;
    };
    this.source = source;
    this.modulating = modulating;
    this.structure = structure || "svf";
    this.parameters = parameters;
    this.filter = null;
    this.frames = 0;
    this.reported = 0;
    this.seed = 22222;
    this.phase = 0;
    // The param's values of a block as processModulated takes them, made once.
    this.frequency = new Float64Array(128);
    this.modulation = { frequency: this.frequency };
    this.change = {};
    this.seen = {};
    this.resetSeen();
    this.port.onmessage = (e) => this.receive(e.data);
    createVexa({ instantiateWasm, locateFile: (name) => name }).then((vexa) => {
      this.vexa = vexa;
      this.design(this.parameters);
    }).catch((e) => this.port.postMessage({ error: String(e) }));
  }

  receive(message) {
    if ("source" in message) this.source = message.source;
    if (message.capture) this.capturing = true;
    if ("modulating" in message) {
      // Back to the design's own values, ramped over a block (a modulated filter holds the
      // design of the last frame's, a band type's width with its centre).
      if (this.modulating && !message.modulating && this.filter && Number.isFinite(this.base))
        this.redesign(this.own, 128);
      if (message.modulating && !this.modulating) this.resetSeen();
      this.modulating = message.modulating;
    }
    if ("structure" in message) {
      this.structure = message.structure;
      if (this.vexa) this.design(this.parameters);
    }
    if ("parameters" in message) {
      this.parameters = message.parameters;
      if (this.vexa) this.design(message.parameters);
    }
  }

  // A design at the context's sample rate; a refusal keeps the filter that runs.
  design(parameters) {
    try {
      const next = this.vexa.design(Object.assign({}, parameters,
                                                  { sampleRate, channels: 1, structure: this.structure,
                                                    denormalOffset: true }));
      if (this.filter) this.filter.delete();
      this.filter = next;
      this.perSample = next.canModulate;
      this.base = parameters.frequency;
      this.resetSeen();
      const { family, type, ...own } = parameters;
      this.own = Object.assign(own, { sampleRate });
      // A band type keeps its width relative to its centre (in a redesign by block too): its
      // upper edge stays below the top.
      const relativeWidth = Number.isFinite(parameters.bandwidthHz) ? parameters.bandwidthHz / this.base : 0;
      this.relativeWidth = Number.isFinite(parameters.bandwidthHz) ? relativeWidth : null;
      this.change = this.relativeWidth === null ? { frequency: 0 } : { frequency: 0, bandwidthHz: 0 };
      this.lowest = bottomFraction * sampleRate;
      this.highest = topFraction * sampleRate / (1 + relativeWidth / 2);
    } catch (e) {
      this.port.postMessage({ refused: e.message });
    }
  }

  // The span of frequencies the param has moved the design over since the modulation started
  // or the design changed.
  resetSeen() {
    this.seen.min = Infinity;
    this.seen.max = -Infinity;
  }

  // changes: the design's own values, or this.change at a frequency (moveTo).
  redesign(changes, frames) {
    try {
      this.filter.redesign(changes, frames);
    } catch (e) {
      // A frequency the design refuses: the last one stays.
    }
  }
  moveTo(frequency, frames) {
    this.change.frequency = frequency;
    if (this.relativeWidth !== null) this.change.bandwidthHz = this.relativeWidth * frequency;
    this.redesign(this.change, frames);
  }

  fill(block) {
    if (this.source === "saw") {
      const step = 110 / sampleRate;
      for (let i = 0; i < block.length; ++i) {
        block[i] = 0.2 * (2 * this.phase - 1);
        this.phase = (this.phase + step) % 1;
      }
    } else {
      for (let i = 0; i < block.length; ++i) {
        this.seed = (Math.imul(this.seed, 1664525) + 1013904223) >>> 0;
        block[i] = 0.2 * (this.seed / 2147483648 - 1);
      }
    }
  }

  // The param's values (one for a block over which it holds) into this.frequency, within the
  // frequencies the design takes.
  readFrequency(values, frames) {
    if (this.frequency.length !== frames) {
      this.frequency = new Float64Array(frames);
      this.modulation.frequency = this.frequency;
    }
    for (let i = 0; i < frames; ++i) {
      const hz = Math.min(this.highest, Math.max(this.lowest, values[values.length > 1 ? i : 0]));
      this.frequency[i] = hz;
      if (hz < this.seen.min) this.seen.min = hz;
      if (hz > this.seen.max) this.seen.max = hz;
    }
  }

  process(inputs, outputs, parameters) {
    const out = outputs[0];
    const block = out[0];
    if (!this.filter) {
      for (const channel of out) channel.fill(0);
      return true;
    }
    this.fill(block);
    const first = this.reported === 0;
    const input = first || this.capturing ? Float32Array.from(block) : null;
    const state = this.capturing ? this.filter.state : null;
    const modulated = this.modulating && Number.isFinite(this.base);
    if (modulated) this.readFrequency(parameters.frequency, block.length);
    if (modulated && this.perSample) {
      try {
        this.filter.processModulated(block, this.modulation);
      } catch (e) {
        // Refused before any sample changed: this block at the design the filter holds.
        this.filter.process(block);
        if (!this.toldRefusal) this.port.postMessage({ refused: e.message });
        this.toldRefusal = true;
      }
    } else {
      // Ramped over the block to the param's last value: the direct forms may click.
      if (modulated) this.moveTo(this.frequency[block.length - 1], block.length);
      this.filter.process(block);
    }
    for (let c = 1; c < out.length; ++c) out[c].set(block);
    if (this.capturing) {
      // On the page's request, a block in and out with the param's values at each sample and the
      // state before it, so that a test can run it again through the module, and the sections
      // the filter runs after it.
      this.capturing = false;
      this.port.postMessage({ captured: { input, output: Float32Array.from(block), state: Float64Array.from(state),
                                          frequency: modulated ? Float64Array.from(this.frequency) : null,
                                          perSample: this.perSample, structure: this.filter.structure,
                                          sections: this.filter.sections, rampFramesLeft: this.filter.rampFramesLeft } });
    }
    this.frames += block.length;
    if (this.frames - this.reported >= sampleRate / 4 || first) {
      let peak = 0;
      for (const v of block) peak = Math.max(peak, Math.abs(v));
      this.reported = this.frames;
      // The first block's samples in and out, so that a test can check them against the module;
      // the span the frequency has moved over.
      this.port.postMessage({ frames: this.frames, blockLength: block.length, peak, sampleRate,
                              structure: this.filter.structure, perSample: this.perSample,
                              frequency: modulated ? { ...this.seen } : null,
                              first: first ? { input, output: Float32Array.from(block) } : null });
    }
    return true;
  }
}

registerProcessor("vexa-listen", ListenProcessor);
