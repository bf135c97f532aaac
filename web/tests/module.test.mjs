// The module against the native library (the Python module's values written in the same run,
// VEXA_WEB_REFERENCE) and against docs/designs.md: node --test web/tests/
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

const here = (path) => fileURLToPath(new URL(path, import.meta.url));
const modulePath = process.env.VEXA_WEB_MODULE || here("../../build/web/vexa.mjs");
const referencePath = process.env.VEXA_WEB_REFERENCE || here("../../build/web-tests/reference.json");
const { default: createVexa } = await import(modulePath);
const vexa = await createVexa();
// A second module with the hook that forces an instruction set, for the bit-identity test.
const hooked = await createVexa({ vexaTestHooks: true });
const reference = JSON.parse(readFileSync(referencePath, "utf8"));

const tolerance = 1e-12;

// Relative to the larger magnitude of the pair, with 1 as the least scale (dB and radians near
// zero, coefficients that cancel to zero) unless a scale is given; null stands for a
// non-finite reference value.
function assertClose(actual, expected, what, scale = 1) {
  assert.equal(actual.length, expected.length, `${what}: length`);
  for (let i = 0; i < expected.length; ++i) {
    if (expected[i] === null) {
      assert.ok(!Number.isFinite(actual[i]), `${what}[${i}]: ${actual[i]}, expected non-finite`);
      continue;
    }
    const size = Math.max(Math.abs(actual[i]), Math.abs(expected[i]), scale);
    assert.ok(Math.abs(actual[i] - expected[i]) <= tolerance * size,
              `${what}[${i}]: ${actual[i]} against ${expected[i]}`);
  }
}

const peak = (values) => Math.max(...values.map((v) => Math.abs(v ?? 0)));
const linear = (db) => (db === null ? 0 : 10 ** (db / 20));

// Responses are compared as a response is conditioned: the magnitude as |H| relative to its
// peak; the phase and the group delay where |H| is within 60 dB of its peak (deeper, both
// follow the last bits of the coefficients), the delay relative to its largest value there.
function assertResponseClose(response, r, name) {
  const top = Math.max(...r.magnitudeDb.map(linear));
  assertClose(response.magnitudeDb.map((db) => linear(db) / top), r.magnitudeDb.map((db) => linear(db) / top),
              `${name} magnitude`);
  const kept = r.frequencies.map((_, i) => linear(r.magnitudeDb[i]) >= 1e-3 * top);
  const only = (values) => Array.from(values).filter((_, i) => kept[i]);
  assertClose(only(response.phase), only(r.phase), `${name} phase`);
  assertClose(only(response.groupDelay), only(r.groupDelay), `${name} group delay`, peak(only(r.groupDelay)));
}

test("every design equals the native library: sections, response and processing", () => {
  for (const r of reference.designs) {
    const name = `${r.design.family} ${r.design.type}`;
    const f = vexa.design(r.design);
    try {
      assertClose(f.sections, r.sections, `${name} sections`, peak(r.sections) * 1e-3);
      const response = f.response(r.frequencies);
      assertResponseClose(response, r, name);
      // In two blocks: the state carries over.
      const x = Float64Array.from(reference.signal);
      f.process(x.subarray(0, 123));
      f.process(x.subarray(123));
      assertClose(x, r.processed64, `${name} float64 processing`, peak(r.processed64));
      f.reset();
      const x32 = Float32Array.from(reference.signal);
      f.process(x32);
      assertClose(x32, r.processed32, `${name} float32 processing`, peak(r.processed32));
    } finally {
      f.delete();
    }
  }
});

test("planar channels each equal a one-channel handle", () => {
  const design = reference.designs[7].design;
  const one = vexa.design(design);
  const two = vexa.design({ ...design, channels: 2 });
  const a = Float64Array.from(reference.signal), b = a.map((v) => -0.5 * v);
  const expectA = one.process(Float64Array.from(a));
  one.reset();
  const expectB = one.process(Float64Array.from(b));
  two.process([a, b]);
  assert.deepEqual(a, expectA);
  assert.deepEqual(b, expectB);
  assert.throws(() => two.process(new Float64Array(4)), /channel/);
  assert.throws(() => two.process([a, b.subarray(1)]), /equal lengths/);
  one.delete();
  two.delete();
});

test("refusals carry the library's text, and the handle keeps its design", () => {
  for (const r of reference.refusals)
    assert.throws(() => vexa.design(r.design), (e) => e instanceof Error && e.message === r.message,
                  `${JSON.stringify(r.design)}: ${r.message}`);
  const f = vexa.design(reference.designs[0].design);
  const before = f.sections;
  assert.throws(() => f.redesign({ frequency: 30000 }), { message: reference.refusals[0].message });
  assert.deepEqual(f.sections, before);
  assert.throws(() => vexa.design({ family: "butterworth", type: "lowpass", frequencyHz: 1 }),
                /unknown parameter 'frequencyHz'/);
  assert.throws(() => vexa.design({ family: "butterworth", type: "twopole" }), /has no type/);
  assert.throws(() => f.process("samples"), /Float32Array/);
  f.delete();
});

test("a deleted handle throws and reads nothing", () => {
  const f = vexa.design(reference.designs[0].design);
  f.delete();
  for (const use of [() => f.sections, () => f.polesZeros, () => f.response([100]),
                     () => f.process(new Float64Array(8)), () => f.redesign({}), () => f.reset(),
                     () => f.delete()])
    assert.throws(use, { message: "this filter has been deleted" });
});

test("redesign keeps the other parameters and the state", () => {
  const [first, second] = [reference.designs[0].design, { ...reference.designs[0].design, frequency: 1500 }];
  const f = vexa.design(first);
  f.redesign({ frequency: 1500 });
  const g = vexa.design(second);
  assert.deepEqual(f.sections, g.sections);
  assert.deepEqual(f.parameters, { sampleRate: 48000, order: 4, frequency: 1500 });
  assert.throws(() => f.redesign({ frequency: 1200 }, -1), /rampFrames/);
  assert.throws(() => f.redesign({ frequency: 1200 }, 1.5), /rampFrames/);
  f.delete();
  g.delete();
});

test("every structure, fixed and ramped, equals the native library", () => {
  for (const r of reference.structures) {
    const f = vexa.design(r.design);
    try {
      assert.equal(f.structure, r.design.structure);
      const x = Float64Array.from(reference.signal);
      f.process(x.subarray(0, r.split));
      f.redesign(r.changes, r.rampFrames);
      assert.equal(f.rampFramesLeft, r.rampFrames);
      f.process(x.subarray(r.split));
      assert.equal(f.rampFramesLeft, r.rampFramesLeft);
      assertClose(x, r.processed, `${r.design.structure} ramped processing`, peak(r.processed));
      assertClose(f.sections, r.sections, `${r.design.structure} sections after the ramp`, peak(r.sections) * 1e-3);
    } finally {
      f.delete();
    }
  }
  assert.throws(() => vexa.design({ ...reference.structures[0].design, structure: "dfx" }),
                /unknown structure 'dfx'/);
});

test("poles and zeros of the elliptic low pass lie as a real filter's do", () => {
  const f = vexa.design(reference.designs[7].design);
  const { poles, zeros, gain } = f.polesZeros;
  assert.equal(poles.length, 8);
  assert.equal(zeros.length, 8);
  for (const [re, im] of poles) assert.ok(Math.hypot(re, im) < 1);
  for (const [re, im] of zeros) assert.ok(Math.abs(Math.hypot(re, im) - 1) < 1e-9);
  assert.ok(gain > 0);
  f.delete();
});

test("designFor finds an order that vexa.design takes and that meets the requirements", () => {
  const p = vexa.designFor({ family: "elliptic", type: "lowpass", sampleRate: 48000, passHz: 1000,
                             stopHz: 1200, passDb: 1, stopDb: 60 });
  assert.equal(p.family, "elliptic");
  assert.equal(p.order, 7);
  const f = vexa.design(p);
  const r = f.response([100, 500, 1000, 1200, 2000, 10000]);
  for (const db of r.magnitudeDb.slice(0, 3)) assert.ok(db >= -1 - 1e-6);
  for (const db of r.magnitudeDb.slice(3)) assert.ok(db <= -60 + 1e-6);
  f.delete();
  const band = vexa.designFor({ family: "butterworth", type: "bandpass", sampleRate: 48000,
                                passHz: [1000, 2000], stopHz: [500, 4000], passDb: 3, stopDb: 40 });
  assert.ok(band.order >= 1);
  assert.throws(() => vexa.designFor({ family: "elliptic", type: "lowpass", sampleRate: 48000,
                                       passHz: 1200, stopHz: 1000, passDb: 1, stopDb: 60 }));
});

test("fixed-point words and their refusals equal the native library's", () => {
  for (const r of reference.fixedPoint) {
    if (r.message) {
      assert.throws(() => vexa.toFixedPoint(r.sections), { message: r.message });
      continue;
    }
    const words = vexa.toFixedPoint(r.sections);
    assert.deepEqual(words.map((s) => ({ ...s, words: Object.fromEntries(
                       Object.entries(s.words).map(([k, w]) => [k, Number(w)])) })), r.words);
    for (const s of words) for (const w of Object.values(s.words)) assert.equal(typeof w, "bigint");
  }
  // A design's flat sections as well as rows.
  const f = vexa.design(reference.designs[0].design);
  assert.equal(vexa.toFixedPoint(f.sections).length, 2);
  f.delete();
});

// docs/designs.md as data: the title, enumerators and every parameter row of each design.
function designsPage() {
  const text = readFileSync(here("../../docs/designs.md"), "utf8");
  return text.split("\n## ").slice(1).map((block) => {
    const lines = block.split("\n");
    const [, family, type] = /`FamilyType::(\w+)`, (?:`FilterType::(\w+)`|every)/.exec(block);
    // Three cells, then the accepted range, whose words may hold a "|".
    const rows = lines.filter((l) => l.startsWith("| ") && !l.startsWith("| Parameter"))
      .map((l) => {
        const cells = l.slice(2, -2).replaceAll("\\|", "|").split(" | ");
        return [...cells.slice(0, 3), cells.slice(3).join(" | ")];
      });
    return { title: lines[0], family, type, rows };
  });
}

test("vexa.designs() is the table of docs/designs.md", () => {
  const families = { RBJ: "rbj", Bessel: "bessel", Butterworth: "butterworth", ChebyshevI: "chebyshev1",
                     ChebyshevII: "chebyshev2", Elliptic: "elliptic", Legendre: "legendre",
                     Custom: "custom", Notch: "notch" };
  const page = designsPage();
  const table = vexa.designs();
  assert.equal(table.length, page.length);
  page.forEach((d, i) => {
    const t = table[i];
    assert.equal(t.title, d.title);
    assert.equal(t.family, families[d.family]);
    if (d.type) assert.equal(t.type, d.type.toLowerCase());
    assert.deepEqual(t.parameters.map((p) => [p.name.charAt(0).toUpperCase() + p.name.slice(1),
                                              p.unit === "a Q" ? "- (a Q)" : p.unit || "-",
                                              p.default === null ? (p.required ? "required" : "not set")
                                                                 : String(p.default),
                                              p.accepted]),
                     d.rows.map(([name, unit, byDefault, accepted]) =>
                       [name, unit, Number.isNaN(Number(byDefault)) ? byDefault : String(Number(byDefault)),
                        accepted]),
                     t.title);
  });
  const order = table[0].parameters.find((p) => p.name === "order");
  assert.deepEqual([order.min, order.max, order.minInclusive, order.maxInclusive], [0, 50, true, true]);
  const frequency = table[0].parameters.find((p) => p.name === "frequency");
  assert.deepEqual([frequency.min, frequency.max, frequency.minInclusive, frequency.relative], [0, Infinity, false, true]);
});

test("the engine runs on SIMD128", () => {
  assert.equal(vexa.instructionSet(), "simd128");
});

// The same design and signal through the SIMD128 kernels and through the scalar kernel (forced
// by the module's hook for tests), planar and (one channel) as one array, with a ramped redesign
// half-way: the same bits.
test("the SIMD128 kernels give the scalar kernel's bits", () => {
  const frames = 1000;
  const run = (set, structure, order, channels, Samples, planar) => {
    assert.ok(hooked.forceInstructionSet(set));
    const f = hooked.design({family: "butterworth", type: "lowpass", sampleRate: 48000,
                           frequency: 2000, order, channels, structure});
    const signal = (c) => Samples.from({length: frames},
                                       (_, i) => Math.sin(0.05 * i * (c + 1)) + (i === 0 ? 1 : 0));
    const x = Array.from({length: channels}, (_, c) => signal(c));
    const half = (a, first) => (first ? a.subarray(0, a.length / 2) : a.subarray(a.length / 2));
    const part = (first) => (planar ? x.map((a) => half(a, first)) : half(x[0], first));
    f.process(part(true));
    f.redesign({frequency: 3000}, 300);
    f.process(part(false));
    f.delete();
    return x;
  };
  try {
    for (const structure of ["df2", "tdf2", "svf"])
      for (const order of [2, 8, 16, 50])
        for (const channels of [1, 2, 8])
          for (const Samples of [Float32Array, Float64Array])
            for (const planar of channels === 1 ? [true, false] : [true]) {
              const what = `${structure}, order ${order}, ${channels} channels, ${Samples.name}, ` +
                           (planar ? "planar" : "one array");
              const vector = run("simd128", structure, order, channels, Samples, planar);
              const scalar = run("scalar", structure, order, channels, Samples, planar);
              for (let c = 0; c < vector.length; ++c)
                assert.deepEqual(new Uint8Array(vector[c].buffer), new Uint8Array(scalar[c].buffer), what);
            }
  } finally {
    hooked.forceInstructionSet("simd128");
  }
});

// Relative to the reference's rms: within 1e-12 of it.
function assertRmsClose(actual, expected, what) {
  let error = 0, energy = 0;
  for (let i = 0; i < expected.length; ++i) {
    error += (actual[i] - expected[i]) ** 2;
    energy += expected[i] ** 2;
  }
  assert.ok(energy > 0 && Math.sqrt(error / energy) <= tolerance,
            `${what}: relative rms error ${Math.sqrt(error / energy)}`);
}

// Which families can follow a control signal: every one scaled in frequency from its prototype.
const modulatable = (design) => design.family !== "custom" && design.family !== "notch";
const held = (design, frames) => {
  const signals = { frequency: new Float64Array(frames).fill(design.frequency) };
  if (design.family === "rbj" && "q" in design) signals.q = new Float64Array(frames).fill(design.q);
  if (design.family === "rbj" && "gain" in design) signals.gain = new Float64Array(frames).fill(design.gain);
  return signals;
};

// At the design's values, processModulated is process of the same svf design, in every layout:
// one array in two blocks (the state carries), float samples rounded once from the double path,
// plain arrays as typed ones, planar channels as one-channel handles. The others refuse.
test("processModulated at the design's own values equals process, in every layout", () => {
  const x = Float64Array.from(reference.signal);
  const half = x.length >> 1;
  for (const r of reference.designs) {
    const design = { ...r.design, structure: "svf" };
    const name = `${design.family} ${design.type}`;
    const f = vexa.design(design), g = vexa.design(design);
    try {
      assert.equal(f.canModulate, modulatable(design), name);
      if (!f.canModulate) {
        const y = x.slice();
        assert.throws(() => f.processModulated(y, { frequency: new Float64Array(x.length).fill(1000) }),
                      (e) => e.constructor === Error && e.message.length > 0, name);
        assert.deepEqual(y, x, `${name}: a refused call changes no sample`);
        continue;
      }
      const signals = held(design, x.length);
      const expected = g.process(x.slice());
      const y = x.slice();
      f.processModulated(y.subarray(0, half), signals);
      f.processModulated(y.subarray(half), signals);
      assertRmsClose(y, expected, name);
      f.reset();
      const y32 = Float32Array.from(x);
      const wide = Float64Array.from(y32);
      f.processModulated(y32, signals);
      f.reset();
      assert.deepEqual(y32, Float32Array.from(f.processModulated(wide, signals)), `${name}: float samples`);
      f.reset();
      const plain = Array.from(x);
      assert.equal(f.processModulated(plain, signals), plain);
      assert.deepEqual(plain, Array.from(y), `${name}: a plain array`);
      const two = vexa.design({ ...design, channels: 2 });
      const planar = [x.slice(), Float32Array.from(x, (v) => -0.5 * v)];
      two.processModulated(planar, signals);
      f.reset();
      assert.deepEqual(planar[1], f.processModulated(Float32Array.from(x, (v) => -0.5 * v), signals),
                       `${name}: planar`);
      assert.deepEqual(planar[0], y, `${name}: planar`);
      two.delete();
    } finally {
      f.delete();
      g.delete();
    }
  }
  // A frequency the design refuses, at the last frame (half the sample rate) or not finite:
  // the library's Error before any sample or the state changes.
  const f = vexa.design({ ...butterworth, structure: "svf" }), g = vexa.design({ ...butterworth, structure: "svf" });
  const signals = held(butterworth, x.length);
  f.processModulated(x.slice(0, 50), signals);
  g.processModulated(x.slice(0, 50), signals);
  for (const bad of [butterworth.sampleRate / 2, NaN]) {
    const y = x.slice(), frequency = signals.frequency.slice();
    frequency[x.length - 1] = bad;
    assert.throws(() => f.processModulated(y, { frequency }), (e) => e.constructor === Error && /out of range|finite/.test(e.message),
                  String(bad));
    assert.deepEqual(y, x, `${bad}: no sample changed`);
  }
  assert.deepEqual(f.processModulated(x.slice(), signals), g.processModulated(x.slice(), signals));
  f.delete();
  g.delete();
  const direct = vexa.design({ ...butterworth, structure: "df2" });
  assert.equal(direct.canModulate, false);
  assert.throws(() => direct.processModulated(x.slice(), held(butterworth, x.length)), Error);
  direct.delete();
});

// Control signals that move at every frame, given in blocks of any length (views into longer
// arrays, which hold more values than a block reads), give the bits of one call; the filter then
// runs the design of the last frame's values, as a design made with them (band types keep their
// width relative to the centre, which no design of the table names: their response is not
// compared).
test("moving control signals in blocks equal one call, and the filter ends on the last frame's design", () => {
  const cases = [
    { family: "elliptic", type: "lowpass", sampleRate: 48000, order: 8, frequency: 1000, rippleDb: 0.5, stopDb: 60 },
    { family: "butterworth", type: "highshelf", sampleRate: 44100, order: 5, frequency: 3000, gain: -9 },
    { family: "chebyshev2", type: "bandpass", sampleRate: 48000, order: 6, frequency: 2000, bandwidthHz: 800, stopDb: 50 },
    { family: "rbj", type: "lowpass", sampleRate: 48000, frequency: 1000, q: 2 },
    { family: "rbj", type: "bandshelf", sampleRate: 48000, frequency: 1000, bandwidth: 1, gain: 6 },
  ];
  const x = Float64Array.from(reference.signal);
  const frames = x.length, cuts = [0, 1, 38, 166, frames];
  // Two octaves down and up again, ending an octave and a half above; Q and gain alongside.
  const moved = (design) => {
    const at = (i) => Math.sin(2.3 * Math.PI * i / frames);
    const signals = { frequency: Float64Array.from(x, (_, i) => design.frequency * 4 ** at(i)) };
    if (design.family === "rbj" && "q" in design) signals.q = Float64Array.from(x, (_, i) => design.q * 2 ** at(i));
    if (design.family === "rbj" && "gain" in design) signals.gain = Float64Array.from(x, (_, i) => design.gain * at(i));
    return signals;
  };
  const frequencies = Float64Array.from({ length: 64 }, (_, i) => 20 * 1000 ** (i / 63));
  for (const design of cases) {
    const name = `${design.family} ${design.type}`;
    const f = vexa.design({ ...design, structure: "svf" }), g = vexa.design({ ...design, structure: "svf" });
    const signals = moved(design);
    const whole = f.processModulated(x.slice(), signals);
    const blocks = x.slice();
    for (let b = 0; b + 1 < cuts.length; ++b) {
      const part = {};
      for (const key of Object.keys(signals)) part[key] = signals[key].subarray(cuts[b]);
      g.processModulated(blocks.subarray(cuts[b], cuts[b + 1]), part);
    }
    assert.deepEqual(blocks, whole, `${name}: blocks`);
    if (design.type !== "bandpass") {
      const last = Object.fromEntries(Object.entries(signals).map(([key, v]) => [key, v[frames - 1]]));
      const made = vexa.design({ ...design, ...last, structure: "svf" });
      const top = Math.max(...made.response(frequencies).magnitudeDb);
      assertClose(f.response(frequencies).magnitudeDb.map((db) => 10 ** ((db - top) / 20)),
                  made.response(frequencies).magnitudeDb.map((db) => 10 ** ((db - top) / 20)),
                  `${name}: the last frame's design`);
      made.delete();
    }
    f.delete();
    g.delete();
  }
});

// A moving frequency (and an RBJ design's Q and gain) through the SIMD128 kernels and the
// scalar kernel: the same bits, in every layout and for every count of channels and sections.
test("processModulated gives the scalar kernel's bits on SIMD128", () => {
  const frames = 700;
  const designs = [
    { family: "butterworth", type: "lowpass", sampleRate: 48000, frequency: 2000, order: 2 },
    { family: "elliptic", type: "lowpass", sampleRate: 48000, frequency: 2000, order: 8, rippleDb: 0.5, stopDb: 60 },
    { family: "chebyshev1", type: "bandstop", sampleRate: 48000, frequency: 3000, bandwidthHz: 600, order: 16, rippleDb: 1 },
    { family: "rbj", type: "lowpass", sampleRate: 48000, frequency: 1000, q: 1 },
    { family: "rbj", type: "bandshelf", sampleRate: 48000, frequency: 1000, bandwidth: 1, gain: 6 },
  ];
  const sweep = Float64Array.from({ length: frames }, (_, i) => 1000 * 2 ** (2 * Math.sin(2 * Math.PI * i / 300)));
  const rbj = { q: Float64Array.from(sweep, (v) => v / 1000), gain: Float64Array.from(sweep, (v) => 12 * Math.log2(v / 1000)) };
  const run = (set, design, channels, Samples, planar) => {
    assert.ok(hooked.forceInstructionSet(set));
    const f = hooked.design({ ...design, channels, structure: "svf" });
    const x = Array.from({ length: channels },
                         (_, c) => Samples.from({ length: frames }, (_, i) => Math.sin(0.05 * i * (c + 1)) + (i === 0 ? 1 : 0)));
    const signals = { frequency: sweep };
    for (const key of design.family === "rbj" ? ["q", "gain"] : []) if (key in design) signals[key] = rbj[key];
    f.processModulated(planar ? x : x[0], signals);
    f.delete();
    return x;
  };
  try {
    for (const design of designs)
      for (const channels of [1, 2, 8])
        for (const Samples of [Float32Array, Float64Array])
          for (const planar of channels === 1 ? [true, false] : [true]) {
            const what = `${design.family} ${design.type}, ${channels} channels, ${Samples.name}, ` +
                         (planar ? "planar" : "one array");
            const vector = run("simd128", design, channels, Samples, planar);
            const scalar = run("scalar", design, channels, Samples, planar);
            for (let c = 0; c < channels; ++c)
              assert.deepEqual(new Uint8Array(vector[c].buffer), new Uint8Array(scalar[c].buffer), what);
          }
  } finally {
    hooked.forceInstructionSet("simd128");
  }
});

// An AudioWorklet calls processModulated every 128 frames: after the first calls of a shape, a
// call allocates nothing on the JavaScript heap (one object a call would be 16 bytes or more).
// In a process of its own, where the call is compiled for that shape alone, as in a worklet.
test("a modulated call of the shape of the last allocates nothing", () => {
  const calls = 20000;
  const script = `
    const { default: createVexa } = await import(${JSON.stringify(new URL(modulePath, "file://").href)});
    const vexa = await createVexa();
    const f = vexa.design(${JSON.stringify({ ...butterworth, structure: "svf" })});
    const block = new Float32Array(128), modulation = { frequency: new Float64Array(128).fill(1500) };
    for (let i = 0; i < 5000; ++i) f.processModulated(block, modulation);
    const before = process.memoryUsage().heapUsed;
    for (let i = 0; i < ${calls}; ++i) f.processModulated(block, modulation);
    console.log(process.memoryUsage().heapUsed - before);`;
  const grown = Number(execFileSync(process.execPath, ["--input-type=module", "-e", script], { encoding: "utf8" }));
  assert.ok(grown < 2 * calls, `${grown} bytes over ${calls} calls`);
});

// A block larger than the module's memory grows it while it is staged: processed as in pieces.
test("a block that grows the module's memory is filtered as the same block in pieces", () => {
  const frames = 3 << 20;
  const x = Float64Array.from({ length: frames }, (_, i) => Math.sin(0.01 * i));
  const pieces = x.slice();
  const fresh = () => createVexa().then((m) => m.design({ ...butterworth, structure: "svf" }));
  return Promise.all([fresh(), fresh(), fresh(), fresh()]).then(([f, g, h, k]) => {
    f.process(x);
    for (let at = 0; at < frames; at += 1 << 16) g.process(pieces.subarray(at, at + (1 << 16)));
    assert.deepEqual(x, pieces);
    const signals = { frequency: new Float64Array(frames).fill(butterworth.frequency) };
    const y = Float64Array.from(x);
    h.processModulated(y, signals);
    const z = Float64Array.from(x);
    for (let at = 0; at < frames; at += 1 << 16)
      k.processModulated(z.subarray(at, at + (1 << 16)), { frequency: signals.frequency.subarray(at) });
    assert.deepEqual(y, z);
  });
});

test("the version is the library's", () => {
  const cmake = readFileSync(here("../../CMakeLists.txt"), "utf8");
  assert.equal(vexa.version, /project\(vexa_iir VERSION ([\d.]+)/.exec(cmake)[1]);
});

const butterworth = reference.designs[0].design;

// Each hostile input with the error it gets: [what, call, error class, message].
test("wrong types and counts are refused with a TypeError or RangeError naming the value", () => {
  const f = vexa.design(butterworth);
  const two = vexa.design({ ...butterworth, channels: 2 });
  const m = vexa.design({ ...butterworth, structure: "svf" });
  const x = new Float64Array(16);
  const cases = [
    ["channels 2^32 + 1", () => vexa.design({ ...butterworth, channels: 2 ** 32 + 1 }), RangeError,
     /channels must be a whole number from 1 to 4294967295, not 4294967297/],
    ["channels 1.5", () => vexa.design({ ...butterworth, channels: 1.5 }), RangeError, /not 1.5/],
    ["channels 0", () => vexa.design({ ...butterworth, channels: 0 }), RangeError, /not 0/],
    ["channels as text", () => vexa.design({ ...butterworth, channels: "2" }), TypeError,
     /channels must be a number, not string/],
    ["a frequency as text", () => vexa.design({ ...butterworth, frequency: "1000" }), TypeError,
     /frequency must be a number, not string/],
    ["redesign with text", () => f.redesign({ frequency: "1500" }), TypeError,
     /frequency must be a number, not string/],
    ["a ramp as text", () => f.redesign({ frequency: 1500 }, "100"), TypeError,
     /rampFrames must be a number, not string/],
    ["words of text", () => vexa.toFixedPoint([["0.5", 0, 0, 1, 0, 0]]), TypeError, /sections must be numbers/],
    ["flat words of text", () => vexa.toFixedPoint(["0.5", 0, 0, 1, 0, 0]), TypeError, /sections must be numbers/],
    ["frequencies as text", () => f.response(["100"]), TypeError, /frequenciesHz must be numbers, not string/],
    ["requirements as text", () => vexa.designFor({ family: "elliptic", type: "lowpass", sampleRate: "48000",
                                                     passHz: 1000, stopHz: 1200, passDb: 1, stopDb: 60 }),
     TypeError, /sampleRate must be a number, not string/],
    ["the same array twice", () => two.process([x, x]), Error, /same array/],
    ["overlapping views", () => two.process([x.subarray(0, 8), x.subarray(4, 12)]), Error, /same array/],
    ["a plain array of 10 numbers on 2 channels", () => two.process(Array(10).fill(0.5)), Error,
     /the samples have 1 channel, the filter 2/],
    ["text samples", () => f.process(["0.5"]), TypeError, /process takes/],
    ["a state of text", () => { f.state = Array(8).fill("0"); }, TypeError, /state must be numbers/],
    ["a state of the wrong size", () => { f.state = new Float64Array(6); }, Error,
     /the state must hold channels x sections x 2 = 1 x 2 x 2 = 4 values, not 6/],
    ["a state not finite", () => { f.state = [0, NaN, 0, 0]; }, Error, /finite/],
    ["an offset as a number", () => { f.denormalOffset = 1; }, TypeError, /denormalOffset must be a boolean/],
    ["control signals in an array", () => m.processModulated(x, [x]), TypeError,
     /modulation must be an object, not array/],
    ["an unknown control signal", () => m.processModulated(x, { cutoff: x }), TypeError,
     /unknown control signal 'cutoff'; one of: frequency, q, gain/],
    ["a control signal of text", () => m.processModulated(x, { frequency: "1000" }), TypeError,
     /modulation.frequency must be a Float64Array of one value per frame, not string/],
    ["a control signal shorter than the block", () => m.processModulated(x, { frequency: new Float64Array(15) }),
     RangeError, /modulation.frequency holds 15 values, fewer than the 16 frames/],
    ["modulated text samples", () => m.processModulated([["0.5"]], {}), TypeError, /processModulated takes/],
  ];
  try {
    for (const [what, call, kind, message] of cases)
      assert.throws(call, (e) => e.constructor === kind && message.test(e.message), what);
    // Refused calls change nothing; disjoint views of one buffer are two channels.
    const g = vexa.design({ ...butterworth, channels: 2 });
    const y = Float64Array.from(reference.signal.slice(0, 16));
    const z = Float64Array.from(reference.signal.slice(0, 16));
    two.process([x.subarray(0, 8), x.subarray(8)]);
    two.reset();
    assert.deepEqual(f.parameters, { sampleRate: 48000, order: 4, frequency: 1000 });
    g.process([y.subarray(0, 8), y.subarray(8)]);
    two.process([z.subarray(0, 8), z.subarray(8)]);
    assert.deepEqual(y, z);
    g.delete();
    // Integer typed arrays are numbers too where no samples are written back.
    assert.deepEqual(f.response(Int32Array.of(100, 1000)), f.response([100, 1000]));
  } finally {
    f.delete();
    two.delete();
    m.delete();
  }
});

test("a plain array of numbers is one channel, filtered in place as a Float64Array is", () => {
  const f = vexa.design(butterworth);
  const typed = f.process(Float64Array.from(reference.signal.slice(0, 10)));
  f.reset();
  const plain = reference.signal.slice(0, 10);
  assert.equal(f.process(plain), plain);
  assert.deepEqual(plain, Array.from(typed));
  f.reset();
  const one = [0.5];
  f.process(one);
  f.reset();
  assert.deepEqual(one, Array.from(f.process(Float64Array.of(0.5))));
  f.delete();
});

test("empty arrays are returned as they are, the state untouched", () => {
  const f = vexa.design(butterworth);
  const two = vexa.design({ ...butterworth, channels: 2 });
  f.process(Float64Array.from(reference.signal.slice(0, 20)));
  const before = f.state;
  for (const empty of [new Float64Array(0), new Float32Array(0), []]) {
    assert.equal(f.process(empty), empty);
    assert.equal(empty.length, 0);
  }
  const planar = [new Float64Array(0), []];
  assert.equal(two.process(planar), planar);
  assert.deepEqual(f.state, before);
  f.delete();
  two.delete();
});

test("parameters a design does not read are refused with the Python module's message", () => {
  const camel = (text) => text.replace(/_([a-z])/g, (_, c) => c.toUpperCase());
  for (const r of reference.unread) {
    assert.throws(() => vexa.design(r.design), (e) => e instanceof TypeError && e.message === camel(r.message),
                  r.message);
    const { q, gain, slope, order, ...read } = r.design;
    const f = vexa.design(read);
    const extra = Object.fromEntries(Object.entries(r.design).filter(([k]) => !(k in read)));
    assert.throws(() => f.redesign(extra), { message: camel(r.message) });
    f.delete();
  }
});

test("the state reads as the Python module's and a copy continues the signal bit for bit", () => {
  for (const r of reference.states) {
    const f = vexa.design(r.design);
    const channels = Array.from({ length: f.channels },
                                (_, c) => Float64Array.from(reference.signal, (v) => v * (1 - 1.5 * c)));
    const more = channels.map((c) => c.slice(0, 50));
    f.process(channels.length === 1 ? channels[0] : channels);
    const state = f.state;
    assert.equal(state.length, r.shape.reduce((a, b) => a * b));
    assertClose(state, r.state, `${r.design.family} state`, peak(r.state));
    // Another handle of the design takes the state and continues as f does.
    const g = vexa.design(r.design);
    g.state = state;
    assert.deepEqual(g.state, state);
    const next = (h) => {
      const blocks = more.map((c) => c.slice());
      h.process(blocks.length === 1 ? blocks[0] : blocks);
      return blocks.flatMap((b) => Array.from(b));
    };
    const fromG = next(g);
    assert.deepEqual(fromG, next(f));
    assertClose(fromG, r.continued, `${r.design.family} continued`, peak(r.continued));
    g.state = Array.from(state);  // plain numbers as well
    assert.deepEqual(g.state, state);
    f.delete();
    g.delete();
  }
});

test("a state read in one structure continues the signal in every other", () => {
  const design = { family: "elliptic", type: "lowpass", order: 4, frequency: 1000, rippleDb: 0.5,
                   stopDb: 60, sampleRate: 48000 };
  const signal = Float64Array.from({ length: 300 }, (_, n) => 0.5 + 0.4 * Math.sin(0.05 * n));
  for (const from of ["df2", "tdf2", "svf"]) {
    const f = vexa.design({ ...design, structure: from });
    f.process(signal.slice());
    const state = f.state;
    assert.equal(state.structure, from);
    for (const to of ["df2", "tdf2", "svf"]) {
      const g = vexa.design({ ...design, structure: to });
      g.state = state;
      const a = signal.slice(0, 64), b = signal.slice(0, 64);
      const h = vexa.design({ ...design, structure: from });
      h.state = state;
      h.process(a);
      g.process(b);
      assertClose(b, a, `${from} into ${to}`, 1e-9 / tolerance);
      g.delete();
      h.delete();
    }
    f.delete();
  }
});

test("the anti-denormal offset is off by default, as in the Python module", () => {
  const f = vexa.design(butterworth);
  assert.equal(f.denormalOffset, reference.denormalOffsetDefault);
  const zeros = new Float64Array(64);
  f.process(zeros);
  assert.ok(zeros.every((v) => v === 0));
  f.denormalOffset = true;
  f.process(zeros);
  assert.ok(zeros.some((v) => v !== 0));
  const g = vexa.design({ ...butterworth, denormalOffset: true });
  assert.equal(g.denormalOffset, true);
  f.delete();
  g.delete();
});

// The names vexa.d.ts declares in an interface: "name:", "name?:", "readonly name:", "name(".
function declared(text, name) {
  const body = new RegExp(`export interface ${name} [^{]*\\{([\\s\\S]*?)\\n\\}`).exec(text)[1];
  return [...body.matchAll(/^ {2}(?:readonly )?(\w+)\??[(:<]/gm)].map((m) => m[1]).sort();
}

test("the module exports the documented interface alone, each name declared in vexa.d.ts", () => {
  const types = readFileSync(new URL("vexa.d.ts", new URL(modulePath, "file://")), "utf8");
  assert.deepEqual(Object.keys(vexa).sort(), ["design", "designFor", "designs", "instructionSet", "toFixedPoint", "version"]);
  assert.ok(Object.isFrozen(vexa));
  assert.deepEqual(declared(types, "Vexa"), Object.keys(vexa).sort());
  const f = vexa.design(butterworth);
  const members = [];
  for (let o = Object.getPrototypeOf(f); o !== Object.prototype; o = Object.getPrototypeOf(o))
    members.push(...Object.getOwnPropertyNames(o).filter((n) => n !== "constructor"));
  assert.deepEqual(declared(types, "Filter"), members.sort());
  assert.deepEqual(Object.getOwnPropertyNames(f), []);
  f.delete();
  // Every parameter the table names (and the Bessel normalisation, which the library's table
  // gains in this release), and every family and type of the table.
  const tableNames = new Set(vexa.designs().flatMap((d) => d.parameters.map((p) => p.name)));
  assert.deepEqual(declared(types, "DesignParameters"), [...new Set([...tableNames, "norm"])].sort());
  for (const d of vexa.designs())
    assert.match(types, new RegExp(`"${d.family}"[\\s\\S]*"${d.type}"`));
  const pkg = JSON.parse(readFileSync(new URL("package.json", new URL(modulePath, "file://")), "utf8"));
  for (const file of pkg.files)
    assert.ok(readFileSync(new URL(file, new URL(modulePath, "file://"))).length > 0, file);
});

// 20,000 designs never deleted, in a process of their own with the collector exposed: the
// memory they took is given back.
test("filters not deleted are freed when collected", () => {
  const script = `
    const { default: createVexa } = await import(${JSON.stringify(new URL(modulePath, "file://").href)});
    const vexa = await createVexa();
    const design = ${JSON.stringify(reference.designs[7].design)};
    const settle = async () => { for (let i = 0; i < 3; ++i) { gc(); await new Promise((r) => setTimeout(r, 0)); } };
    const rss = [];
    for (let round = 0; round < 10; ++round) {
      for (let i = 0; i < 2000; ++i) vexa.design(design).process(new Float64Array(8));
      await settle();
      rss.push(process.memoryUsage().rss);
    }
    console.log(JSON.stringify(rss));`;
  const out = execFileSync(process.execPath, ["--expose-gc", "--input-type=module", "-e", script],
                           { encoding: "utf8" });
  const rss = JSON.parse(out);
  const growth = (rss.at(-1) - rss[1]) / 1e6;
  assert.ok(growth < 40, `${growth.toFixed(1)} MB more after 18,000 designs: ${rss}`);
});
