// The export panel: the design as C++ for the library, Python for the vexa module, scipy's sos
// array and the fixed-point words of the coefficient export.
import { cppFamily, cppType, cppParameter, exact, pythonParameter } from "./names.js";

function designParameters(parameters) {
  return Object.entries(parameters).filter(([k]) => k !== "family" && k !== "type");
}

// A Bessel design's norm by its enumerator in C++ and its name in Python; numbers exactly.
const cppNorm = { mag: "Magnitude", phase: "Phase", delay: "Delay" };
function cppValue(name, value) {
  if (name === "norm") return "BesselNorm::" + cppNorm[value];
  return name === "order" ? String(value) : exact(value);
}
function pythonValue(name, value) {
  if (name === "norm") return JSON.stringify(value);
  return name === "order" ? String(value) : exact(value);
}

export function cppCode(parameters) {
  const lines = [
    '#include "vexa/tessel.h"',
    "using namespace Vexa::Tessel;",
    "",
    "auto params = std::make_shared<ParamsNet>();",
  ];
  for (const [name, value] of designParameters(parameters))
    lines.push(`params->${cppParameter(name)}(${cppValue(name, value)});`);
  lines.push(`FilterNet filter = FilterFactoryNet::CreateFilter(FamilyType::${cppFamily[parameters.family]}, ` +
             `FilterType::${cppType[parameters.type]}, params);`);
  return lines.join("\n");
}

export function pythonCode(parameters) {
  const args = designParameters(parameters).map(([name, value]) =>
    `${pythonParameter(name)}=${pythonValue(name, value)}`);
  return `import vexa\n\nf = vexa.design("${parameters.family}", "${parameters.type}", ${args.join(", ")})`;
}

export function scipyCode(sections) {
  const rows = [];
  for (let i = 0; i < sections.length; i += 6)
    rows.push("    [" + Array.from(sections.subarray(i, i + 6), (v) => exact(v)).join(", ") + "],");
  return "import numpy as np\n\nsos = np.array([\n" + rows.join("\n") + "\n])";
}

export function wordsText(vexa, sections) {
  let words;
  try {
    words = vexa.toFixedPoint(sections);
  } catch (e) {
    return "No fixed-point words: " + e.message;
  }
  const hex = (w) => "0x" + w.toString(16).toUpperCase().padStart(9, "0");
  const lines = ["// section: b0 b1 b2 a1 a2 (B fields: bits 14..31, point at bit 30; " +
                 "A fields: bits 0..34, point at bit 33)"];
  words.forEach((s, i) => lines.push(`${i + 1}: ` + ["b0", "b1", "b2", "a1", "a2"].map((k) => hex(s.words[k])).join(" ")));
  return lines.join("\n");
}

const tabs = [["cpp", "C++"], ["python", "Python"], ["sos", "scipy sos"], ["words", "Fixed-point words"]];

export class ExportPanel {
  constructor(element, vexa) {
    this.vexa = vexa;
    this.texts = {};
    this.current = "cpp";
    const bar = document.createElement("div");
    bar.className = "tabs";
    bar.setAttribute("role", "tablist");
    this.buttons = tabs.map(([key, label]) => {
      const b = document.createElement("button");
      b.type = "button";
      b.id = "export-" + key;
      b.textContent = label;
      b.setAttribute("role", "tab");
      b.addEventListener("click", () => this.choose(key));
      bar.append(b);
      return b;
    });
    const copy = document.createElement("button");
    copy.type = "button";
    copy.textContent = "Copy";
    copy.id = "export-copy";
    copy.addEventListener("click", () => navigator.clipboard?.writeText(this.pre.textContent).catch(() => {}));
    bar.append(copy);
    this.pre = document.createElement("pre");
    this.pre.id = "export-text";
    this.pre.setAttribute("role", "tabpanel");
    this.pre.tabIndex = 0;
    element.replaceChildren(bar, this.pre);
    this.choose("cpp");
  }

  choose(key) {
    this.current = key;
    tabs.forEach(([k], i) => this.buttons[i].setAttribute("aria-selected", String(k === key)));
    this.pre.textContent = this.texts[key] || "";
  }

  show(parameters, sections) {
    this.texts = {
      cpp: cppCode(parameters), python: pythonCode(parameters), sos: scipyCode(sections),
      words: wordsText(this.vexa, sections),
    };
    this.choose(this.current);
  }
}
