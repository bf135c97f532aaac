// The page with an order-8 elliptic low pass, as a PNG: node web/tools/screenshot.mjs OUT.png
// (the page served from build/web/, which scripts/web builds).
import { fileURLToPath } from "node:url";
import { launch } from "./browser.mjs";
import { serve } from "./serve.mjs";

const root = fileURLToPath(new URL("../../build/web/", import.meta.url));
const out = process.argv[2];
const server = await serve(root);
const browser = await launch();
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1440, height: 900 });
  const design = "family=elliptic&type=lowpass&sampleRate=48000&order=8&frequency=2000&rippleDb=0.5&rolloff=-1";
  await page.goto(`http://127.0.0.1:${server.address().port}/#${design}`);
  await page.waitForSelector("body[data-ready=true]");
  await page.screenshot({ path: out, fullPage: true });
} finally {
  await browser.close();
  server.close();
}
