// Headless Chromium for the page's tests and screenshots: the chromium found on PATH (or
// VEXA_CHROMIUM), never a downloaded one. The flags keep it off the network it cannot reach;
// its sandbox is turned off only for root, which Chromium refuses to sandbox.
import { execFileSync } from "node:child_process";
import puppeteer from "puppeteer-core";

export function findChromium() {
  if (process.env.VEXA_CHROMIUM) return process.env.VEXA_CHROMIUM;
  for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
    try {
      return execFileSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" }).trim();
    } catch {
      // not this one
    }
  }
  throw new Error("no Chromium on PATH: install Debian's chromium or set VEXA_CHROMIUM");
}

export function launch() {
  const args = ["--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--autoplay-policy=no-user-gesture-required"];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  return puppeteer.launch({ executablePath: findChromium(), args, headless: true });
}
