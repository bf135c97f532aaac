// The engine's time on a Butterworth low pass of `sections` sections over `channels` planar
// channels, in blocks of `frames` frames (128: an AudioWorklet's): on SIMD128 against the scalar
// kernel of the same module, which its hook for tests forces (the scalar module's kernel: the
// rest of the module is the same code); and, in the svf structure, processModulated with the
// frequency moving at every sample against process at a fixed design. The ways compared run in
// turn, round after round, so that they meet the same conditions; the fastest round of each
// counts. `now` is a clock in milliseconds.

function setup(vexa, Samples, { sections, channels, frames, structure }) {
  const f = vexa.design({ family: "butterworth", type: "lowpass", sampleRate: 48000,
                          frequency: 1000, order: 2 * sections, channels, structure });
  let seed = 1;
  const source = Array.from({ length: channels }, () => Samples.from({ length: frames }, () => {
    seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
    return seed / 2147483648 - 1;
  }));
  return { f, source, x: source.map((s) => new Samples(s.length)) };
}

// ways: { name: [before each round, one block's call] }; the fastest round of each, in ns a
// section-sample.
function race(ways, { sections, channels, frames, blocks, rounds }, now, x, source) {
  const best = Object.fromEntries(Object.keys(ways).map((name) => [name, Infinity]));
  for (let round = 0; round < rounds; ++round)
    for (const [name, [prepare, call]] of Object.entries(ways)) {
      prepare();
      const start = now();
      for (let b = 0; b < blocks; ++b) {
        for (let c = 0; c < channels; ++c) x[c].set(source[c]);
        call();
      }
      best[name] = Math.min(best[name], now() - start);
    }
  const ns = (ms) => (ms * 1e6) / (blocks * frames * channels * sections);
  return Object.fromEntries(Object.entries(best).map(([name, ms]) => [name, ns(ms)]));
}

const defaults = { sections: 8, channels: 2, frames: 128, blocks: 4000, rounds: 9 };

export function compare(vexa, now, Samples, options = {}) {
  const o = { ...defaults, ...options };
  const { f, source, x } = setup(vexa, Samples, { ...o, structure: "df2" });
  const force = (set) => () => {
    if (!vexa.forceInstructionSet(set)) throw new Error(`the module has no ${set} kernel`);
  };
  try {
    const ns = race({ simd128: [force("simd128"), () => f.process(x)],
                      scalar: [force("scalar"), () => f.process(x)] }, o, now, x, source);
    return { samples: Samples.name, frames: o.frames, simd128Ns: ns.simd128, scalarNs: ns.scalar,
             speedUp: ns.scalar / ns.simd128 };
  } finally {
    vexa.forceInstructionSet("simd128");
    f.delete();
  }
}

// processModulated with the frequency following an LFO (two octaves each way) against process
// of the fixed design, both in svf on SIMD128.
export function compareModulated(vexa, now, Samples, options = {}) {
  const o = { ...defaults, ...options };
  const { f, source, x } = setup(vexa, Samples, { ...o, structure: "svf" });
  const frequency = Float64Array.from({ length: o.frames },
                                      (_, i) => 1000 * 4 ** Math.sin(2 * Math.PI * i / o.frames));
  const modulation = { frequency };
  const reset = () => f.reset();
  try {
    const ns = race({ process: [reset, () => f.process(x)],
                      modulated: [reset, () => f.processModulated(x, modulation)] }, o, now, x, source);
    return { samples: Samples.name, frames: o.frames, processNs: ns.process, modulatedNs: ns.modulated,
             ratio: ns.modulated / ns.process };
  } finally {
    f.delete();
  }
}

// The cases the benchmark reports: 8 sections on 2 channels, float and double samples, in the
// worklet's blocks and in longer ones, each the engine against its scalar kernel and the
// modulated call against the fixed one. Each case runs in a JavaScript realm of its own (a
// worker, an audio context's worklet), as a program runs one sample type: in one realm, the
// second type's calls would find the engine's JavaScript compiled for the first.
export const cases = [128, 1024].flatMap((frames) =>
  ["Float32Array", "Float64Array"].map((samples) => ({ frames, samples })));

export function compareCase(vexa, now, { frames, samples }, blocksOf128) {
  const Samples = globalThis[samples], blocks = blocksOf128 * 128 / frames;
  return { result: compare(vexa, now, Samples, { frames, blocks }),
           modulated: compareModulated(vexa, now, Samples, { frames, blocks }) };
}
