// The designer page in headless Chromium: designs set through window.designer and through the
// controls, the plotted data against the module, refusals, the link, listen, the design speed.
// Screenshots go to build/web/screenshots/.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";
import { launch } from "../tools/browser.mjs";
import { serve } from "../tools/serve.mjs";

const root = fileURLToPath(new URL("../../build/web/", import.meta.url));
const shots = root + "screenshots/";
const { default: createVexa } = await import(root + "vexa.mjs");
const vexa = await createVexa();

let server, browser, page, base;
const problems = [];

async function open(url) {
  const p = await browser.newPage();
  await p.setViewport({ width: 1440, height: 900 });
  p.on("console", (m) => { if (m.type() === "error") problems.push(`${url}: ${m.text()}`); });
  p.on("pageerror", (e) => problems.push(`${url}: ${e.message}`));
  p.on("requestfailed", (r) => problems.push(`${url}: failed ${r.url()}`));
  await p.goto(url);
  await p.waitForSelector("body[data-ready=true]", { timeout: 20000 });
  return p;
}

const state = () => page.evaluate(() => window.designer.state()).then(clean);

function clean(s) {
  return { ...s, sections: s.sections && plain(s.sections) };
}
const set = (parameters) => page.evaluate((p) => window.designer.set(p), parameters);

const nativeBuild = fileURLToPath(new URL("../../build/default/", import.meta.url));

// The native library's sections against the module's: within 1e-12 relative.
function assertNear(native, sections, what) {
  assert.equal(native.length, sections.length, what);
  native.forEach((v, i) => assert.ok(Math.abs(v - sections[i]) <= 1e-12 * Math.max(1e-3, Math.abs(v)),
                                     `${what} section value ${i}: ${v} against ${sections[i]}`));
}

// Plain numbers, as they cross from the page (which carries no negative zero).
const plain = (values) => Array.from(values, (v) => v + 0);

function moduleSections(parameters) {
  const f = vexa.design(parameters);
  const sections = plain(f.sections);
  f.delete();
  return sections;
}

before(async () => {
  mkdirSync(shots, { recursive: true });
  server = await serve(root);
  base = `http://127.0.0.1:${server.address().port}/`;
  browser = await launch();
  page = await open(base);
});

after(async () => {
  await browser?.close();
  server?.close();
});

const elliptic8 = { family: "elliptic", type: "lowpass", sampleRate: 48000, order: 8, frequency: 2000,
                    rippleDb: 0.5, rolloff: 1 };

test("designer.set shows the module's design, and the plots hold its response", async () => {
  await set(elliptic8);
  const s = await state();
  assert.equal(s.error, null);
  assert.deepEqual(s.parameters, elliptic8);
  assert.deepEqual(s.sections, moduleSections(elliptic8));
  const plotted = await page.evaluate(() => {
    const d = window.designer.plotted();
    return { f: Array.from(d.frequencies), db: Array.from(d.response.magnitudeDb),
             phase: Array.from(d.response.phase), impulse: Array.from(d.impulse),
             poles: d.polesZeros.poles.length };
  });
  const f = vexa.design(elliptic8);
  const r = f.response(plotted.f);
  assert.deepEqual(plain(plotted.db), plain(r.magnitudeDb));
  assert.deepEqual(plain(plotted.phase), plain(r.phase));
  const impulse = new Float64Array(plotted.impulse.length);
  impulse[0] = 1;
  f.reset();
  f.process(impulse);
  assert.deepEqual(plain(plotted.impulse), plain(impulse));
  assert.equal(plotted.poles, 8);
  f.delete();
  await page.screenshot({ path: shots + "elliptic-lowpass.png", fullPage: true });
});

test("every design of the table plots from its defaults", async () => {
  const designs = vexa.designs();
  const results = await page.evaluate(async (list) => {
    const out = [];
    for (const { family, type } of list) {
      document.getElementById("c-family").value = family;
      document.getElementById("c-family").dispatchEvent(new Event("change"));
      const typeSelect = document.getElementById("c-type");
      typeSelect.value = type;
      typeSelect.dispatchEvent(new Event("change"));
      const s = window.designer.state();
      out.push({ family, type, parameters: s.parameters, error: s.error, sections: s.sections,
                 points: window.designer.plotted().response.magnitudeDb.length,
                 shown: document.getElementById("design-error").textContent });
    }
    return out;
  }, designs.map(({ family, type }) => ({ family, type })));
  for (const r of results) {
    assert.equal(r.error, null, `${r.family} ${r.type}`);
    assert.equal(r.shown, "", `${r.family} ${r.type}`);
    assert.ok(r.points >= 2500, `${r.family} ${r.type}: ${r.points} points`);
    assert.deepEqual(plain(r.sections), moduleSections(r.parameters), `${r.family} ${r.type}`);
  }
});

test("the controls design: selects, a typed value and a slider moved with the keyboard", async () => {
  await page.select("#c-family", "butterworth");
  await page.select("#c-type", "highpass");
  await page.click("#p-order", { clickCount: 3 });
  await page.keyboard.type("5");
  await page.keyboard.press("Tab");
  let s = await state();
  assert.equal(s.parameters.family, "butterworth");
  assert.equal(s.parameters.type, "highpass");
  assert.equal(s.parameters.order, 5);
  assert.deepEqual(s.sections, moduleSections(s.parameters));
  const before = s.parameters.frequency;
  await page.focus("#r-frequency");
  for (let i = 0; i < 10; ++i) await page.keyboard.press("ArrowRight");
  s = await state();
  assert.ok(s.parameters.frequency > before, `${s.parameters.frequency} after ${before}`);
  assert.deepEqual(s.sections, moduleSections(s.parameters));
  await page.click("#export-python");
  const python = await page.$eval("#export-text", (e) => e.textContent);
  assert.match(python, /vexa\.design\("butterworth", "highpass", sample_rate=\d+\.0, order=5, frequency=/);
  await page.click("#export-words");
  const words = await page.$eval("#export-text", (e) => e.textContent);
  assert.equal(words.split("\n").filter((l) => /^\d+: (0x[0-9A-F]{9} ?){5}$/.test(l)).length, 3);
});

test("a Bessel design's norm is a choice that reaches the design and the exported code", async () => {
  const bessel = { family: "bessel", type: "lowpass", sampleRate: 48000, order: 4, frequency: 1000, norm: "phase" };
  await set(bessel);
  let s = await state();
  assert.equal(s.error, null);
  assert.deepEqual(s.parameters, bessel);
  assert.deepEqual(s.sections, moduleSections(bessel));
  await page.select("#p-norm", "delay");
  s = await state();
  assert.equal(s.parameters.norm, "delay");
  assert.deepEqual(s.sections, moduleSections(s.parameters));
  await page.click("#export-python");
  assert.match(await page.$eval("#export-text", (e) => e.textContent), /norm="delay"/);
  await page.click("#export-cpp");
  assert.match(await page.$eval("#export-text", (e) => e.textContent), /params->Norm\(BesselNorm::Delay\);/);
});

test("the exported Python and scipy code give the page's sections", async () => {
  const python = process.env.VEXA_PYTHON || fileURLToPath(new URL("../../build/python/venv/bin/python", import.meta.url));
  await set(elliptic8);
  const sections = (await state()).sections;
  const code = {};
  for (const tab of ["python", "sos"]) {
    await page.click(`#export-${tab}`);
    code[tab] = await page.$eval("#export-text", (e) => e.textContent);
  }
  const run = (source) => JSON.parse(execFileSync(python, ["-c", source], { encoding: "utf8" }));
  const fromPython = run(`${code.python}\nimport json\nprint(json.dumps(f.sections.ravel().tolist()))`);
  const fromSos = run(`${code.sos}\nimport json\nprint(json.dumps(sos.ravel().tolist()))`);
  assert.deepEqual(plain(fromSos), sections);
  assertNear(fromPython, sections, "python");
});

// The C++ export compiled against the release build (build/default) and run.
test("the exported C++ builds the page's sections with the library", { skip: !existsSync(nativeBuild + "libvexa_tessel.a") }, async () => {
  await set(elliptic8);
  const sections = (await state()).sections;
  await page.click("#export-cpp");
  const code = await page.$eval("#export-text", (e) => e.textContent);
  const source = shots + "../../web-tests/export.cpp", program = shots + "../../web-tests/export";
  writeFileSync(source, `#include <cstdio>\n${code.replace("auto params", "int main() {\nauto params")}
for (const Section& s : filter.GetSections())
    std::printf("%.17g %.17g %.17g %.17g %.17g %.17g ", s.b0, s.b1, s.b2, s.a0, s.a1, s.a2);
}\n`);
  const root = fileURLToPath(new URL("../../", import.meta.url));
  execFileSync("g++", ["-std=c++20", "-DVEXA_STATIC_DEFINE", `-I${root}include`, `-I${nativeBuild}include`, source,
                       `${nativeBuild}libvexa_tessel.a`, `${nativeBuild}libvexa_dsp.a`, "-o", program]);
  const printed = execFileSync(program, { encoding: "utf8" }).trim().split(/\s+/).map(Number);
  assertNear(printed, sections, "C++");
});

test("a refused value is shown beside its field and the last sound design stays", async () => {
  await set(elliptic8);
  const sound = (await state()).sections;
  await page.click("#p-frequency", { clickCount: 3 });
  await page.keyboard.type("30000");
  await page.keyboard.press("Enter");
  const s = await state();
  const expected = "Frequency 30000 Hz is outside the range above 0 and below half the sample rate (24000 Hz)";
  assert.equal(s.error, expected);
  assert.equal(await page.$eval("#err-frequency", (e) => e.textContent), expected);
  assert.equal(await page.$eval("#p-frequency", (e) => e.getAttribute("aria-invalid")), "true");
  assert.deepEqual(s.sections, sound);
  await page.screenshot({ path: shots + "refused.png", fullPage: true });
  await set(elliptic8);
  assert.equal(await page.$eval("#err-frequency", (e) => e.textContent), "");
});

test("the link reproduces the design", async () => {
  const design = { family: "chebyshev2", type: "bandpass", sampleRate: 44100, order: 5, frequency: 3000,
                   bandwidthHz: 1200, stopDb: 45 };
  await set(design);
  const other = await open(page.url());
  try {
    const s = clean(await other.evaluate(() => window.designer.state()));
    assert.deepEqual(s.parameters, design);
    assert.deepEqual(s.sections, moduleSections(design));
  } finally {
    await other.close();
    await page.bringToFront();
  }
});

test("design from requirements puts the order found into the form", async () => {
  await set(elliptic8);
  await page.click("#q-design");
  const found = await page.$eval("#q-result", (e) => e.textContent);
  const expected = vexa.designFor({ family: "elliptic", type: "lowpass", sampleRate: 48000, passHz: 1000,
                                    stopHz: 1500, passDb: 1, stopDb: 60 });
  assert.equal(found, `Order found: ${expected.order}`);
  const s = await state();
  assert.equal(s.parameters.order, expected.order);
  assert.deepEqual(s.sections, moduleSections(expected));
});

test("the module runs in a Web Worker", async () => {
  const sections = await page.evaluate((design) => new Promise((done, fail) => {
    const source = `import createVexa from "${new URL("vexa.mjs", location.href)}";
      const vexa = await createVexa();
      const f = vexa.design(${JSON.stringify(design)});
      postMessage(Array.from(f.sections));`;
    const worker = new Worker(URL.createObjectURL(new Blob([source], { type: "text/javascript" })),
                              { type: "module" });
    worker.onmessage = (e) => done(e.data);
    worker.onerror = (e) => fail(new Error(e.message));
  }), elliptic8);
  assert.deepEqual(plain(sections), moduleSections(elliptic8));
});

test("listen runs the module in an AudioWorklet: its first block is the module's output", async () => {
  await set(elliptic8);
  await page.evaluate(() => window.designer.listen.start());
  await page.waitForFunction(() => window.designer.listen.status().frames > 0 ||
                                    window.designer.listen.status().error, { timeout: 10000 });
  const status = await page.evaluate(() => window.designer.listen.status());
  assert.equal(status.error, null);
  assert.equal(status.blockLength, 128);
  // The worklet runs the state-variable form, whose parameters may move every block, with the
  // anti-denormal offset on.
  assert.equal(status.structure, "svf");
  const f = vexa.design({ ...elliptic8, sampleRate: status.sampleRate, structure: "svf", denormalOffset: true });
  const expected = f.process(Float32Array.from(status.first.input));
  f.delete();
  assert.deepEqual(plain(status.first.output), plain(expected));
  assert.ok(Math.max(...status.first.input.map(Math.abs)) > 0);
  await page.evaluate(() => window.designer.listen.stop());
});

test("listen sweeps the frequency in the audio thread", async () => {
  await page.click("#listen-sweep");
  await page.evaluate(() => window.designer.listen.start());
  await page.waitForFunction(() => window.designer.listen.status().frames > 44100 / 4 ||
                                    window.designer.listen.status().error, { timeout: 10000 });
  const status = await page.evaluate(() => window.designer.listen.status());
  assert.equal(status.error, null);
  assert.ok(status.peak > 0 && status.peak < 1, `peak ${status.peak}`);
  await page.evaluate(() => window.designer.listen.stop());
  await page.click("#listen-sweep");
});

test("the LFO moves the frequency at every sample through the worklet's param", async () => {
  await set(elliptic8);
  assert.equal(await page.$eval("#listen-lfo", (e) => e.disabled), false);
  await page.click("#listen-lfo");
  assert.equal(await page.$eval("#listen-sweep", (e) => e.checked), false);
  assert.match(await page.$eval("#listen-modulation-hint", (e) => e.textContent),
               /^From 1 kHz to 4 kHz, at every sample \(processModulated\)\.$/);
  await page.evaluate(() => window.designer.listen.start());
  // Two periods of the 2 Hz LFO.
  await page.waitForFunction(() => window.designer.listen.status().frames > 1.0 * window.designer.listen.status().sampleRate ||
                                    window.designer.listen.status().error, { timeout: 10000 });
  const status = await page.evaluate(() => window.designer.listen.status());
  assert.equal(status.error, null);
  assert.equal(status.refused, undefined);
  assert.equal(status.structure, "svf");
  assert.equal(status.perSample, true);
  assert.ok(status.peak > 0 && status.peak < 1, `peak ${status.peak}`);
  // The param spans the LFO's octave each way (the shaper's curve between its points: 1e-5).
  assert.ok(Math.abs(status.frequency.min / 1000 - 1) < 1e-3 && Math.abs(status.frequency.max / 4000 - 1) < 1e-3,
            JSON.stringify(status.frequency));
  // A block of the running LFO: the param's value at each sample, which moves within the block,
  // and the output of the module's processModulated for those values from the state before it
  // (blocks of 128 keep the anti-denormal offset's rhythm), not that of the fixed design.
  const block = await page.evaluate(() => window.designer.listen.capture());
  assert.equal(block.perSample, true);
  assert.equal(block.frequency.length, 128);
  assert.ok(Math.max(...block.frequency) > Math.min(...block.frequency), `${block.frequency[0]} throughout`);
  const design = { ...elliptic8, sampleRate: status.sampleRate, structure: "svf", denormalOffset: true };
  const f = vexa.design(design), g = vexa.design(design);
  f.state = block.state;
  g.state = block.state;
  const expected = f.processModulated(Float32Array.from(block.input), { frequency: Float64Array.from(block.frequency) });
  assert.deepEqual(plain(block.output), plain(expected));
  assert.notDeepEqual(plain(block.output), plain(g.process(Float32Array.from(block.input))), "the output follows the param");
  f.delete();
  g.delete();
  // The LFO's rate and depth change the span while it runs.
  await page.click("#listen-lfo-depth", { clickCount: 3 });
  await page.keyboard.type("0.5");
  await page.keyboard.press("Enter");
  assert.match(await page.$eval("#listen-modulation-hint", (e) => e.textContent), /^From 1.41 kHz to 2.83 kHz/);
  const panel = await page.$("#design-panel");
  await panel.screenshot({ path: shots + "listen-lfo.png" });
  await page.evaluate(() => window.designer.listen.stop());
  // In a direct form the LFO moves the design block by block, over the span now half an octave
  // each way.
  await page.select("#listen-structure", "tdf2");
  await page.evaluate(() => window.designer.listen.start());
  await page.waitForFunction(() => window.designer.listen.status().frames > 0.6 * window.designer.listen.status().sampleRate ||
                                    window.designer.listen.status().error, { timeout: 10000 });
  const direct = await page.evaluate(() => window.designer.listen.status());
  assert.equal(direct.error, null);
  assert.equal(direct.structure, "tdf2");
  assert.equal(direct.perSample, false);
  assert.ok(direct.peak > 0 && direct.peak < 1, `peak ${direct.peak}`);
  assert.ok(Math.abs(direct.frequency.max / direct.frequency.min / 2 - 1) < 1e-3, JSON.stringify(direct.frequency));
  await page.evaluate(() => window.designer.listen.stop());
  await page.select("#listen-structure", "svf");
  await page.click("#listen-lfo");
  await page.click("#listen-lfo-depth", { clickCount: 3 });
  await page.keyboard.type("1");
  await page.keyboard.press("Enter");
});

// A band pass keeps its width relative to its centre while the LFO moves it, and gets its own
// design back, ramped, when the LFO stops.
test("the LFO turned off gives a band pass its own design back", async () => {
  const band = { family: "butterworth", type: "bandpass", sampleRate: 48000, order: 4, frequency: 2000, bandwidthHz: 800 };
  await set(band);
  await page.click("#listen-lfo");
  await page.evaluate(() => window.designer.listen.start());
  await page.waitForFunction(() => window.designer.listen.status().frames > 0.3 * window.designer.listen.status().sampleRate ||
                                    window.designer.listen.status().error, { timeout: 10000 });
  const status = await page.evaluate(() => window.designer.listen.status());
  assert.equal(status.error, null);
  const own = moduleSections({ ...band, sampleRate: status.sampleRate, structure: "svf" });
  const moving = await page.evaluate(() => window.designer.listen.capture());
  assert.notDeepEqual(moving.sections, own);
  await page.click("#listen-lfo");
  let after;
  do after = await page.evaluate(() => window.designer.listen.capture());
  while (after.rampFramesLeft > 0 || after.frequency);
  assertNear(own, after.sections, "after the LFO");
  await page.evaluate(() => window.designer.listen.stop());
});

// [design, structure, whether the sweep and the LFO are offered, the panel's words]
test("the panel says how each design follows the sweep and the LFO", async () => {
  const cases = [
    [elliptic8, "svf", true, /at every sample/],
    [elliptic8, "tdf2", true, /In tdf2 the sweep and the LFO move the design block by block/],
    [{ family: "notch", type: "bandstop", sampleRate: 48000, frequency: 1000 }, "svf", true,
     /not scaled in frequency from a prototype: the sweep and the LFO move it block by block/],
    [{ family: "custom", type: "onepole", poleReal: 0.9, zeroReal: -0.5 }, "svf", false, /no frequency to move/],
  ];
  for (const [design, structure, offered, words] of cases) {
    await page.select("#listen-structure", structure);
    await set(design);
    const what = `${design.family} in ${structure}`;
    assert.equal(await page.$eval("#listen-lfo", (e) => e.disabled), !offered, what);
    assert.equal(await page.$eval("#listen-sweep", (e) => e.disabled), !offered, what);
    assert.match(await page.$eval("#listen-modulation-hint", (e) => e.textContent), words, what);
  }
  await page.select("#listen-structure", "svf");
  await set(elliptic8);
});

test("an order-8 elliptic design and its 1024-point response take under 2 ms in the browser", async () => {
  const ms = await page.evaluate((design) => {
    const vexa = window.designer.vexa;
    const frequencies = Float64Array.from({ length: 1024 }, (_, i) => 5 * Math.pow(4800, i / 1023));
    const once = (k) => {
      const f = vexa.design({ ...design, frequency: 2000 + k });
      f.response(frequencies);
      f.delete();
    };
    for (let k = 0; k < 50; ++k) once(k);
    const times = [];
    for (let k = 0; k < 200; ++k) {
      const t = performance.now();
      once(k);
      times.push(performance.now() - t);
    }
    times.sort((a, b) => a - b);
    return times[100];
  }, elliptic8);
  console.log(`# design + 1024-point response, order-8 elliptic: ${ms.toFixed(3)} ms (median of 200)`);
  assert.ok(ms < 2, `${ms} ms`);
});

test("a first visit, in a fresh profile without a link, opens on a sound design", async () => {
  const context = await browser.createBrowserContext();
  const fresh = await context.newPage();
  fresh.on("console", (m) => { if (m.type() === "error") problems.push(`fresh: ${m.text()}`); });
  fresh.on("pageerror", (e) => problems.push(`fresh: ${e.message}`));
  try {
    await fresh.goto(base);
    await fresh.waitForSelector("body[data-ready=true]", { timeout: 20000 });
    const seen = await fresh.evaluate(() => {
      const d = window.designer.plotted();
      return { state: window.designer.state(), hash: location.hash,
               shown: [...document.querySelectorAll(".error")].map((e) => e.textContent).join(""),
               magnitude: Array.from(d.response.magnitudeDb), impulse: Array.from(d.impulse) };
    });
    assert.equal(seen.state.error, null);
    assert.equal(seen.shown, "");
    assert.ok(seen.state.sections.length >= 6);
    assert.deepEqual(plain(seen.state.sections), moduleSections(seen.state.parameters));
    assert.ok(seen.magnitude.length > 1000 && seen.magnitude.some(Number.isFinite));
    assert.ok(Math.max(...seen.impulse.map(Math.abs)) > 0);
    assert.match(seen.hash, /family=elliptic/);
    await fresh.screenshot({ path: shots + "first-visit.png", fullPage: true });
  } finally {
    await context.close();
  }
});

// Every band of 1% of fs holds at least 50 of the plotted frequencies, whatever the axis.
function assertDense(frequencies, lo, hi, fs, what) {
  const width = 0.01 * fs;
  for (let f = lo; f + width <= hi; f += width / 4) {
    const inside = frequencies.filter((v) => v >= f && v <= f + width).length;
    assert.ok(inside >= 50, `${what}: ${inside} points in ${f.toFixed(1)} to ${(f + width).toFixed(1)} Hz`);
  }
}

const plottedView = () => page.evaluate(() => {
  const d = window.designer.plotted();
  return { f: Array.from(d.frequencies), db: Array.from(d.response.magnitudeDb), view: d.view,
           passBand: d.passBand, range: d.magnitudeRange, requirements: d.requirements,
           impulse: Array.from(d.impulse), step: Array.from(d.step) };
});

test("the frequency axis is log or linear and ends at half the sample rate, densely sampled", async () => {
  const band = { family: "butterworth", type: "bandpass", sampleRate: 48000, order: 4, frequency: 10000,
                 bandwidthHz: 200 };
  await set(band);
  for (const [axis, lo] of [["log", 4.8], ["linear", 0]]) {
    await page.select("#axis-scale", axis);
    await set(band);
    const p = await plottedView();
    assert.deepEqual(p.view, { log: axis === "log", lo, hi: 24000 }, axis);
    assert.equal(p.f.at(-1), 24000);
    assert.ok(p.f[0] >= lo);
    assertDense(p.f, lo, 24000, 48000, axis);
    // The 200 Hz pass band is drawn as a band, not a spike: its peak reaches 0 dB, and 40
    // points or more lie within 3.02 dB of it.
    const inBand = p.f.map((f, i) => [f, p.db[i]]).filter(([f]) => f >= 9900 && f <= 10100);
    assert.ok(inBand.length >= 50, `${axis}: ${inBand.length} points in the 200 Hz band`);
    assert.ok(Math.max(...inBand.map(([, db]) => db)) > -0.01);
    assert.ok(inBand.filter(([, db]) => db > -3.02).length >= 40);
    await page.screenshot({ path: shots + `narrow-band-${axis}.png`, fullPage: true });
  }
  await page.select("#axis-scale", "log");
});

test("dragging across the magnitude zooms the frequency plots, evaluated afresh; reset goes back", async () => {
  await page.select("#axis-scale", "linear");
  await set(elliptic8);
  const over = await page.$("#plot-magnitude .u-over");
  await over.scrollIntoView();
  const box = await over.boundingBox();
  const y = box.y + box.height / 2;
  await page.mouse.move(box.x + box.width * 0.05, y);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.15, y, { steps: 5 });
  await page.mouse.up();
  const p = await plottedView();
  assert.ok(p.view.lo > 0 && p.view.hi < 5000 && p.view.hi - p.view.lo > 1000, JSON.stringify(p.view));
  assert.ok(p.f.every((f) => f >= p.view.lo && f <= p.view.hi));
  assert.ok(p.f.length >= 2000);
  const f = vexa.design(elliptic8);
  assert.deepEqual(plain(p.db), plain(f.response(p.f).magnitudeDb));
  f.delete();
  await page.screenshot({ path: shots + "zoomed.png", fullPage: true });
  // A new design keeps the zoom; a double click, or the reset button, gives back the whole axis.
  await set({ ...elliptic8, frequency: 2100 });
  assert.deepEqual((await plottedView()).view, p.view);
  await page.mouse.click(box.x + box.width / 2, y, { clickCount: 2 });
  assert.deepEqual((await plottedView()).view, { log: false, lo: 0, hi: 24000 });
  await page.evaluate(() => window.designer.zoom(1000, 3000));
  assert.deepEqual((await plottedView()).view, { log: false, lo: 1000, hi: 3000 });
  await page.click("#reset-zoom");
  assert.deepEqual((await plottedView()).view, { log: false, lo: 0, hi: 24000 });
  // On the log axis, the same drag spans a ratio.
  await page.select("#axis-scale", "log");
  // Measured afresh: the clicks above may have scrolled the page.
  const logBox = await (await page.$("#plot-magnitude .u-over")).boundingBox();
  const logY = logBox.y + logBox.height / 2;
  await page.mouse.move(logBox.x + logBox.width * 0.5, logY);
  await page.mouse.down();
  await page.mouse.move(logBox.x + logBox.width * 0.7, logY, { steps: 5 });
  await page.mouse.up();
  const q = await plottedView();
  assert.ok(q.view.log && q.view.lo > 100 && q.view.hi < 24000 && q.view.hi / q.view.lo > 2, JSON.stringify(q.view));
  assert.ok(q.f.every((f) => f >= q.view.lo && f <= q.view.hi));
  await page.click("#reset-zoom");
});

test("the pass-band view spans the ripple", async () => {
  await set(elliptic8);
  await page.click("#pass-band");
  const p = await plottedView();
  assert.equal(p.passBand, true);
  assert.equal(await page.$eval("#pass-band", (e) => e.getAttribute("aria-pressed")), "true");
  // 0.5 dB of ripple across an axis of 0.875 dB, over the pass band up to the cutoff.
  assert.ok(p.range[1] - p.range[0] < 1, JSON.stringify(p.range));
  assert.ok(p.view.hi > 2000 && p.view.hi < 2500, JSON.stringify(p.view));
  const pass = p.db.filter((_, i) => p.f[i] <= 1900);
  assert.ok(Math.max(...pass) - Math.min(...pass) > 0.45);
  assert.ok(pass.every((db) => db >= p.range[0] && db <= p.range[1]));
  await page.screenshot({ path: shots + "pass-band.png", fullPage: true });
  await page.click("#pass-band");
  assert.equal((await plottedView()).passBand, false);
});

// [design, what the responses must show]
test("impulse and step responses last until they settle to 1e-4 of their peak, at most 65,536 samples", async () => {
  const cases = [
    [{ family: "butterworth", type: "bandpass", sampleRate: 48000, order: 4, frequency: 100, bandwidthHz: 20 }, "long"],
    [{ family: "rbj", type: "lowpass", sampleRate: 48000, frequency: 8000, q: 0.7 }, "short"],
    [{ family: "custom", type: "onepole", poleReal: 0.99999, zeroReal: 0 }, "capped"],
  ];
  for (const [design, kind] of cases) {
    await set(design);
    const { impulse, step } = await plottedView();
    if (kind === "capped") {
      assert.equal(impulse.length, 65536);
      continue;
    }
    const f = vexa.design(design);
    const x = new Float64Array(impulse.length);
    x[0] = 1;
    assert.deepEqual(plain(impulse), plain(f.process(x)));
    const peak = Math.max(...impulse.map(Math.abs));
    // The last tenth is settled; the response is not cut while it moves.
    assert.ok(impulse.slice(-Math.ceil(impulse.length / 12)).every((v) => Math.abs(v) <= 1e-4 * peak), kind);
    const stepPeak = Math.max(...step.map(Math.abs));
    const end = step.at(-1);
    assert.ok(step.slice(-Math.ceil(step.length / 12)).every((v) => Math.abs(v - end) <= 2e-4 * stepPeak), kind);
    if (kind === "long") assert.ok(impulse.length > 4096 && step.length > 4096, `${impulse.length}, ${step.length}`);
    else assert.ok(impulse.length < 256, String(impulse.length));
    f.delete();
  }
  await page.screenshot({ path: shots + "long-responses.png", fullPage: true });
});

test("a design from requirements has them drawn over its magnitude until the design changes", async () => {
  await set(elliptic8);
  await page.click("#q-design");
  const p = await plottedView();
  assert.deepEqual(p.requirements, { family: "elliptic", type: "lowpass", sampleRate: 48000, passHz: 1000,
                                     stopHz: 1500, passDb: 1, stopDb: 60 });
  // The design meets them on every plotted frequency.
  p.f.forEach((f, i) => {
    if (f <= 1000) assert.ok(p.db[i] >= -1 - 1e-6, `${f} Hz: ${p.db[i]} dB`);
    if (f >= 1500) assert.ok(p.db[i] <= -60 + 1e-6, `${f} Hz: ${p.db[i]} dB`);
  });
  assert.match(await page.$eval("#magnitude-note", (e) => e.textContent), /requirements shaded/);
  await page.screenshot({ path: shots + "requirements.png", fullPage: true });
  await page.click("#pass-band");
  await page.screenshot({ path: shots + "requirements-pass-band.png", fullPage: true });
  await page.click("#reset-zoom");
  await set({ ...(await state()).parameters, rippleDb: 0.9 });
  assert.equal((await plottedView()).requirements, null);
  assert.equal(await page.$eval("#magnitude-note", (e) => e.textContent), "");
});

test("listen says its structure, svf unless another is chosen, and runs the one chosen", async () => {
  assert.equal(await page.$eval("#listen-structure", (e) => e.value), "svf");
  assert.match(await page.$eval("#listen-structure-hint", (e) => e.textContent), /state-variable structure \(svf\) by default/);
  await set(elliptic8);
  await page.select("#listen-structure", "df2");
  assert.match(await page.$eval("#listen-structure-hint", (e) => e.textContent), /df2: a sweep may click/);
  await page.evaluate(() => window.designer.listen.start());
  await page.waitForFunction(() => window.designer.listen.status().frames > 0 ||
                                    window.designer.listen.status().error, { timeout: 10000 });
  const status = await page.evaluate(() => window.designer.listen.status());
  assert.equal(status.error, null);
  assert.equal(status.structure, "df2");
  const f = vexa.design({ ...elliptic8, sampleRate: status.sampleRate, structure: "df2", denormalOffset: true });
  assert.deepEqual(plain(status.first.output), plain(f.process(Float32Array.from(status.first.input))));
  f.delete();
  await page.evaluate(() => window.designer.listen.stop());
  await page.select("#listen-structure", "svf");
  // A custom design, whose sample rate only scales the plots, plays too.
  await set({ family: "custom", type: "onepole", poleReal: 0.9, zeroReal: -0.5 });
  await page.evaluate(() => window.designer.listen.start());
  await page.waitForFunction(() => window.designer.listen.status().frames > 0 ||
                                    window.designer.listen.status().error, { timeout: 10000 });
  const custom = await page.evaluate(() => window.designer.listen.status());
  assert.equal(custom.error, null);
  assert.equal(custom.refused, undefined);
  assert.ok(custom.peak > 0);
  await page.evaluate(() => window.designer.listen.stop());
});

test("no console errors", () => {
  assert.deepEqual(problems, []);
});
