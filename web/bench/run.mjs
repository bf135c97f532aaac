// The SIMD128 module against its scalar kernel, and processModulated against process in svf, 8
// sections on 2 channels, in Node and in an AudioWorklet of headless Chromium: ns a
// section-sample and the ratios, for blocks of 128 frames (the worklet's) and of 1024. Builds
// nothing: run ./scripts/web --build-only first.
//   node web/bench/run.mjs
import { cpSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { launch } from "../tools/browser.mjs";
import { serve } from "../tools/serve.mjs";
import { isMainThread, parentPort, Worker, workerData } from "node:worker_threads";
import { cases, compareCase } from "./timing.js";

const here = (path) => fileURLToPath(new URL(path, import.meta.url));
const web = here("../../build/web/");

function print(where, { results, modulated }) {
  console.log(`${where}:`);
  for (const r of results)
    console.log(`  ${r.samples} in blocks of ${r.frames}: simd128 ${r.simd128Ns.toFixed(3)} ns, ` +
                `scalar ${r.scalarNs.toFixed(3)} ns a section-sample, ${r.speedUp.toFixed(2)} times`);
  for (const r of modulated)
    console.log(`  svf, ${r.samples} in blocks of ${r.frames}: processModulated ${r.modulatedNs.toFixed(3)} ns, ` +
                `process ${r.processNs.toFixed(3)} ns a section-sample, ${r.ratio.toFixed(2)} times`);
}

// Each case in a worker of its own (timing.js says why).
function inWorker(which) {
  const worker = new Worker(new URL(import.meta.url), { workerData: { which } });
  return new Promise((resolve, reject) => {
    worker.once("message", resolve);
    worker.once("error", reject);
  });
}
if (!isMainThread) {
  const { default: createVexa } = await import(web + "vexa.mjs");
  const vexa = await createVexa({ vexaTestHooks: true });
  parentPort.postMessage({ instructionSet: vexa.instructionSet(),
                           ...compareCase(vexa, () => performance.now(), workerData.which, 20000) });
  process.exit(0);
}
const inNode = [];
for (const which of cases) inNode.push(await inWorker(which));
print(`Node ${process.version} (${inNode[0].instructionSet})`,
      { results: inNode.map((r) => r.result), modulated: inNode.map((r) => r.modulated) });

for (const file of ["index.html", "worklet.js", "timing.js"])
  cpSync(here(file), web + "bench/" + file);
const server = await serve(web);
const browser = await launch();
try {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/bench/`);
  await page.waitForFunction(() => window.benchResult, { timeout: 120000 });
  const result = await page.evaluate(() => window.benchResult);
  if (result.error) throw new Error(result.error);
  print(`AudioWorklet of ${await browser.version()} (${result.instructionSet})`, result);
} finally {
  await browser.close();
  server.close();
}
