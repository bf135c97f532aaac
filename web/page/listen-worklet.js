// The listen processor: white noise or a sawtooth through the designed filter, run by the same
// module as the page, in the audio thread. The page sends the compiled module (a worklet can
// neither fetch nor wait for a compilation) and every new design; with the sweep on, the
// frequency moves every block. The filter runs in the structure the panel chose (svf unless
// another is chosen) with the anti-denormal offset on: WebAssembly has no flush-to-zero mode, and
// a decay into denormal numbers would slow the audio thread.
import createVexa from "./vexa.mjs";

const sweepSeconds = 4;

class ListenProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { wasm, parameters, source, sweep, structure } = options.processorOptions;
    // Instantiated synchronously from the page's compiled module; locateFile keeps the loader
    // from building a URL (the audio thread has no URL class).
    const instantiateWasm = (imports, receive) => {
      const instance = new WebAssembly.Instance(wasm, imports);
      receive(instance, wasm);
      return instance.exports;
    };
    this.source = source;
    this.sweep = sweep;
    this.structure = structure || "svf";
    this.parameters = parameters;
    this.filter = null;
    this.frames = 0;
    this.reported = 0;
    this.seed = 22222;
    this.phase = 0;
    this.port.onmessage = (e) => this.receive(e.data);
    createVexa({ instantiateWasm, locateFile: (name) => name }).then((vexa) => {
      this.vexa = vexa;
      this.design(this.parameters);
    }).catch((e) => this.port.postMessage({ error: String(e) }));
  }

  receive(message) {
    if ("source" in message) this.source = message.source;
    if ("sweep" in message) this.sweep = message.sweep;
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
      this.base = parameters.frequency;
    } catch (e) {
      this.port.postMessage({ refused: e.message });
    }
  }

  // The swept frequency: up and down a decade around the design's, log-spaced in time.
  sweptFrequency() {
    const t = (this.frames / sampleRate) % (2 * sweepSeconds) / sweepSeconds;
    const position = t < 1 ? t : 2 - t;
    const lo = this.base / 4, hi = Math.min(this.base * 4, 0.45 * sampleRate);
    return lo * Math.pow(hi / lo, position);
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

  process(inputs, outputs) {
    const out = outputs[0];
    const block = out[0];
    if (!this.filter) {
      for (const channel of out) channel.fill(0);
      return true;
    }
    this.fill(block);
    const input = this.reported === 0 ? Float32Array.from(block) : null;
    if (this.sweep && Number.isFinite(this.base)) {
      try {
        // Ramped over the block: in the state-variable form no click as the frequency moves.
        this.filter.redesign({ frequency: this.sweptFrequency() }, block.length);
      } catch (e) {
        // A swept frequency the design refuses: the last one stays.
      }
    }
    this.filter.process(block);
    for (let c = 1; c < out.length; ++c) out[c].set(block);
    this.frames += block.length;
    if (this.frames - this.reported >= sampleRate / 4 || this.reported === 0) {
      let peak = 0;
      for (const v of block) peak = Math.max(peak, Math.abs(v));
      this.reported = this.frames;
      // The first block's samples in and out, so that a test can check them against the module.
      this.port.postMessage({ frames: this.frames, blockLength: block.length, peak, sampleRate,
                              structure: this.filter.structure,
                              first: input && { input, output: Float32Array.from(block) } });
    }
    return true;
  }
}

registerProcessor("vexa-listen", ListenProcessor);
