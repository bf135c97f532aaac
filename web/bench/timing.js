// The engine's time on a Butterworth low pass of `sections` sections over `channels` planar
// channels, in blocks of `frames` frames (128: an AudioWorklet's), on SIMD128 and on the scalar
// kernel of the same module, which its hook for tests forces (the scalar module's kernel: the
// rest of the module is the same code). The two run in turn, round after round, so that they
// meet the same conditions; the fastest round of each counts. `now` is a clock in milliseconds.
export function compare(vexa, now, Samples, { sections = 8, channels = 2, frames = 128,
                                              blocks = 4000, rounds = 9 } = {}) {
  const f = vexa.design({ family: "butterworth", type: "lowpass", sampleRate: 48000,
                          frequency: 1000, order: 2 * sections, channels });
  let seed = 1;
  const source = Array.from({ length: channels }, () => Samples.from({ length: frames }, () => {
    seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
    return seed / 2147483648 - 1;
  }));
  const x = source.map((s) => new Samples(s.length));
  const best = { simd128: Infinity, scalar: Infinity };
  try {
    for (let round = 0; round < rounds; ++round)
      for (const set of ["simd128", "scalar"]) {
        if (!vexa.forceInstructionSet(set)) throw new Error(`the module has no ${set} kernel`);
        const start = now();
        for (let b = 0; b < blocks; ++b) {
          for (let c = 0; c < channels; ++c) x[c].set(source[c]);
          f.process(x);
        }
        best[set] = Math.min(best[set], now() - start);
      }
  } finally {
    vexa.forceInstructionSet("simd128");
    f.delete();
  }
  const ns = (ms) => (ms * 1e6) / (blocks * frames * channels * sections);
  return { samples: Samples.name, frames, simd128Ns: ns(best.simd128), scalarNs: ns(best.scalar),
           speedUp: best.scalar / best.simd128 };
}

// The cases the benchmark reports: 8 sections on 2 channels, float and double samples, in the
// worklet's blocks and in longer ones. Each runs in a JavaScript realm of its own (a worker, an
// audio context's worklet), as a program runs one sample type: in one realm, the second type's
// calls would find the engine's JavaScript compiled for the first.
export const cases = [128, 1024].flatMap((frames) =>
  ["Float32Array", "Float64Array"].map((samples) => ({ frames, samples })));

export function compareCase(vexa, now, { frames, samples }, blocksOf128) {
  return compare(vexa, now, globalThis[samples], { frames, blocks: blocksOf128 * 128 / frames });
}
