// The module against the native library (the Python module's values written in the same run,
// VEXA_WEB_REFERENCE) and against docs/designs.md: node --test web/tests/
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

const here = (path) => fileURLToPath(new URL(path, import.meta.url));
const modulePath = process.env.VEXA_WEB_MODULE || here("../../build/web/vexa.mjs");
const referencePath = process.env.VEXA_WEB_REFERENCE || here("../../build/web-tests/reference.json");
const { default: createVexa } = await import(modulePath);
const vexa = await createVexa();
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
    assert.ok(vexa.rawForceInstructionSet(set));
    const f = vexa.design({family: "butterworth", type: "lowpass", sampleRate: 48000,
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
    vexa.rawForceInstructionSet("simd128");
  }
});

test("the version is the library's", () => {
  const cmake = readFileSync(here("../../CMakeLists.txt"), "utf8");
  assert.equal(vexa.version, /project\(vexa_iir VERSION ([\d.]+)/.exec(cmake)[1]);
});
