// On Node.js the loader would fetch() its file URL, which Node's fetch does not serve: the
// binary is read from beside the module instead, unless the caller passed one or a locateFile.
if (vexaOnNode && !Module["wasmBinary"] && !Module["locateFile"])
    Module["wasmBinary"] = require("node:fs").readFileSync(vexaNodeWasm);
