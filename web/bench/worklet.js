// The benchmark in an AudioWorklet, on the audio thread, as the page's listen panel runs the
// module: instantiated synchronously from the compiled module the page sends.
import createVexa from "../vexa.mjs";
import { compareCase } from "./timing.js";

class BenchProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const wasm = options.processorOptions.wasm;
    const instantiateWasm = (imports, receive) => {
      const instance = new WebAssembly.Instance(wasm, imports);
      receive(instance, wasm);
      return instance.exports;
    };
    // The audio thread's clock: performance.now where the scope has it, else Date's
    // milliseconds (the rounds are long enough for either).
    const now = globalThis.performance ? () => performance.now() : () => Date.now();
    createVexa({ instantiateWasm, locateFile: (name) => name, vexaTestHooks: true }).then((vexa) => {
      this.port.postMessage({ instructionSet: vexa.instructionSet(),
                              ...compareCase(vexa, now, options.processorOptions.case, 20000) });
    }).catch((e) => this.port.postMessage({ error: String(e) }));
  }

  process() {
    return true;
  }
}

registerProcessor("vexa-bench", BenchProcessor);
