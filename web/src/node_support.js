// What the generated loader expects of Node.js in an ES module (require, __dirname), and where
// its binary lies. Elsewhere (browsers, workers, AudioWorklets) nothing is imported.
const vexaOnNode = typeof process === "object" && typeof process.versions === "object" &&
                   typeof process.versions.node === "string";
const require = vexaOnNode
    ? (await import("node:module")).createRequire(import.meta.url)
    : undefined;
const __dirname = vexaOnNode
    ? require("node:path").dirname(require("node:url").fileURLToPath(import.meta.url))
    : "";
const vexaNodeWasm = vexaOnNode ? new URL("vexa.wasm", import.meta.url) : undefined;
