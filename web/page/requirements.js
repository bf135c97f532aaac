// Design from requirements: the lowest order of a family that meets pass- and stop-band limits
// (vexa.designFor); the design found goes into the form, and the requirements over its magnitude.
import { familyLabel } from "./names.js";

const families = ["butterworth", "chebyshev1", "chebyshev2", "elliptic", "bessel", "legendre"];
const types = [["lowpass", "Low pass"], ["highpass", "High pass"], ["bandpass", "Band pass"],
               ["bandstop", "Band stop"]];

function field(form, id, label, control) {
  const box = document.createElement("div");
  box.className = "field";
  const l = document.createElement("label");
  l.htmlFor = id;
  l.textContent = label;
  control.id = id;
  box.append(l, control);
  form.append(box);
  return control;
}

function selectOf(options) {
  const s = document.createElement("select");
  for (const [value, text] of options) s.append(new Option(text, value));
  return s;
}

function text(value) {
  const input = document.createElement("input");
  input.type = "text";
  input.value = value;
  return input;
}

// "1000" or "1000, 2000" as a number or a pair.
function edges(value) {
  const parts = value.split(/[,\s]+/).filter(Boolean).map(Number);
  return parts.length === 1 ? parts[0] : parts;
}

export class RequirementsPanel {
  constructor(form, vexa, sampleRate, apply) {
    this.vexa = vexa;
    this.sampleRate = sampleRate;
    this.family = field(form, "q-family", "Family", selectOf(families.map((f) => [f, familyLabel[f]])));
    this.family.value = "elliptic";
    this.type = field(form, "q-type", "Type", selectOf(types));
    this.passHz = field(form, "q-pass", "Pass edge (Hz)", text("1000"));
    this.stopHz = field(form, "q-stop", "Stop edge (Hz)", text("1500"));
    this.passDb = field(form, "q-passdb", "Pass loss (dB)", text("1"));
    this.stopDb = field(form, "q-stopdb", "Stop atten. (dB)", text("60"));
    const button = document.createElement("button");
    button.type = "button";
    button.id = "q-design";
    button.textContent = "Find the order";
    form.append(button);
    this.result = document.createElement("p");
    this.result.id = "q-result";
    this.result.setAttribute("role", "status");
    form.append(this.result);
    this.type.addEventListener("change", () => {
      const band = this.type.value.startsWith("band");
      this.passHz.value = band ? (this.type.value === "bandpass" ? "1000, 2000" : "500, 4000") : "1000";
      this.stopHz.value = band ? (this.type.value === "bandpass" ? "700, 2800" : "1000, 2000") : "1500";
    });
    button.addEventListener("click", () => {
      try {
        const requirements = {
          family: this.family.value, type: this.type.value, sampleRate: sampleRate(),
          passHz: edges(this.passHz.value), stopHz: edges(this.stopHz.value),
          passDb: Number(this.passDb.value), stopDb: Number(this.stopDb.value),
        };
        const parameters = vexa.designFor(requirements);
        this.result.className = "";
        this.result.textContent = `Order found: ${parameters.order}`;
        apply(parameters, requirements);
      } catch (e) {
        this.result.className = "error";
        this.result.textContent = e.message;
      }
    });
  }
}
