// Listen: starts an AudioWorklet running the module on the audio thread and feeds it the
// page's designs.

function control(tag, attributes, text) {
  const e = document.createElement(tag);
  Object.assign(e, attributes);
  if (text) e.textContent = text;
  return e;
}

export class ListenPanel {
  constructor(element, currentParameters) {
    this.currentParameters = currentParameters;
    this.context = null;
    this.node = null;
    this.status = { running: false, frames: 0, peak: 0, error: null };
    this.button = control("button", { type: "button", id: "listen-start" }, "Start");
    this.source = control("select", { id: "listen-source" });
    this.source.append(new Option("White noise", "noise"), new Option("Sawtooth 110 Hz", "saw"));
    const sourceLabel = control("label", { htmlFor: "listen-source" }, "Source");
    this.structure = control("select", { id: "listen-structure" });
    this.structure.append(new Option("svf", "svf"), new Option("df2", "df2"),
                          new Option("tdf2", "tdf2"));
    this.structure.value = "svf";
    const structureLabel = control("label", { htmlFor: "listen-structure" }, "Structure");
    this.sweep = control("input", { type: "checkbox", id: "listen-sweep" });
    const sweepLabel = control("label", { htmlFor: "listen-sweep" }, " Sweep the frequency");
    this.hint = control("p", { id: "listen-structure-hint", className: "hint" });
    const hint = () => {
      this.hint.textContent = this.structure.value === "svf"
        ? "Runs in the state-variable structure (svf) by default: each block of the sweep is a ramped redesign, click-free."
        : `Runs in ${this.structure.value}: a sweep may click, and fast sweeps can make the direct forms unstable; svf does not.`;
    };
    hint();
    this.text = control("p", { id: "listen-status", className: "quiet" });
    this.text.setAttribute("role", "status");
    const row = control("div", { className: "field" });
    row.append(sourceLabel, this.source);
    const structureRow = control("div", { className: "field" });
    structureRow.append(structureLabel, this.structure, this.hint);
    const sweepRow = control("div");
    sweepRow.append(this.sweep, sweepLabel);
    element.append(row, structureRow, sweepRow, this.button, this.text);
    this.button.addEventListener("click", () => (this.node ? this.stop() : this.start()));
    this.source.addEventListener("change", () => this.send({ source: this.source.value }));
    this.sweep.addEventListener("change", () => this.send({ sweep: this.sweep.checked }));
    this.structure.addEventListener("change", () => {
      hint();
      this.send({ structure: this.structure.value });
    });
  }

  send(message) {
    if (this.node) this.node.port.postMessage(message);
  }

  design(parameters) {
    this.send({ parameters });
  }

  async start() {
    this.status = { running: false, frames: 0, peak: 0, error: null };
    try {
      this.context = new AudioContext();
      const [wasm] = await Promise.all([
        WebAssembly.compileStreaming(fetch(new URL("vexa.wasm", import.meta.url))),
        this.context.audioWorklet.addModule(new URL("listen-worklet.js", import.meta.url)),
      ]);
      this.node = new AudioWorkletNode(this.context, "vexa-listen", {
        numberOfInputs: 0, outputChannelCount: [2],
        processorOptions: { wasm, parameters: this.currentParameters(), source: this.source.value,
                            sweep: this.sweep.checked, structure: this.structure.value },
      });
      this.node.port.onmessage = (e) => this.report(e.data);
      this.node.onprocessorerror = (e) => this.report({ error: "the audio thread failed: " + (e.message || "error") });
      this.node.connect(this.context.destination);
      await this.context.resume();
      this.status.running = true;
      this.button.textContent = "Stop";
      this.text.textContent = `Playing at ${this.context.sampleRate} Hz`;
    } catch (e) {
      this.status.error = String(e.message || e);
      this.text.textContent = "Cannot play: " + this.status.error;
    }
  }

  report(message) {
    if (message.error) this.status.error = message.error;
    if (message.refused) {
      this.status.refused = message.refused;
      this.text.textContent = "The audio thread kept its design: " + message.refused;
    }
    if (message.frames) {
      this.status.frames = message.frames;
      this.status.blockLength = message.blockLength;
      this.status.peak = message.peak;
      this.status.sampleRate = message.sampleRate;
      this.status.structure = message.structure;
      if (message.first) this.status.first = { input: Array.from(message.first.input),
                                               output: Array.from(message.first.output) };
    }
  }

  async stop() {
    this.node.disconnect();
    this.node = null;
    await this.context.close();
    this.context = null;
    this.status.running = false;
    this.button.textContent = "Start";
    this.text.textContent = "";
  }
}
