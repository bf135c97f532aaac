// The design form: a family and type, then one field for every parameter the chosen design
// reads, with its unit, its accepted range and a slider, all from vexa.designs().
import { cppParameter, familyLabel } from "./names.js";

// Values for parameters the table marks as required (no default of their own).
const requiredStart = { sampleRate: 48000, frequency: 1000, order: 4, bandwidthHz: 500 };

// What a field starts with: the design's default, a start for a required value, or nothing
// for a parameter the design reads only when it is set.
function startValue(p) {
  if (p.default !== null) return p.default;
  return p.required ? requiredStart[p.name] ?? 1 : "";
}

// Values a new design takes over from the last one; the others start afresh, since their
// ranges depend on the design (a shelf's depth on its gain, an order on the family).
const carried = ["sampleRate", "frequency", "order"];

function within(p, value) {
  return Number.isFinite(value) && (p.minInclusive ? value >= p.min : value > p.min) &&
         (p.maxInclusive ? value <= p.max : value < p.max);
}

// The slider's span and scale for a parameter at the current values; null for no slider.
function sliderSpan(p, values) {
  const half = (values.sampleRate || 44100) / 2;
  if (p.name === "sampleRate" || p.choices) return null;
  if (p.name === "order") return { lo: p.min, hi: p.max, log: false, step: 1 };
  if (p.unit === "Hz") return { lo: Math.min(10, half / 100), hi: half * 0.999, log: true };
  if (Number.isFinite(p.min) && Number.isFinite(p.max)) {
    // Wide positive ranges (a ripple from 1e-9 to 100 dB) move by ratios.
    if (p.min > 0 && p.max / p.min > 1000) return { lo: Math.max(p.min, p.max * 1e-5), hi: p.max, log: true };
    return { lo: p.min, hi: p.max, log: false };
  }
  const spans = {
    gain: [-24, 24, false], rippleDb: [0.01, 6, true], stopDb: [10, 120, false],
    q: [0.1, 20, true], bandwidth: [0.05, 4, true], slope: [0.1, 4, true],
    poleRho: [0, 1, false], zeroRho: [0, 1.5, false], poleTheta: [0, Math.PI, false],
    zeroTheta: [0, Math.PI, false], poleReal: [-1, 1, false], zeroReal: [-1, 1, false],
  };
  const span = spans[p.name];
  return span ? { lo: span[0], hi: span[1], log: span[2] } : null;
}

const steps = 1000;

// "Low Pass" of "Chebyshev I Low Pass": a title less the words every title of the family shares.
function typeLabel(design, family) {
  const words = design.title.split(" ");
  let shared = 0;
  while (family.every((d) => d.title.split(" ")[shared] === words[shared])) ++shared;
  return words.slice(shared).join(" ");
}

function toSlider(span, value) {
  const t = span.log ? Math.log(value / span.lo) / Math.log(span.hi / span.lo)
                     : (value - span.lo) / (span.hi - span.lo);
  return Math.round(Math.min(1, Math.max(0, t)) * steps);
}

function fromSlider(span, position) {
  const t = position / steps;
  const value = span.log ? span.lo * Math.pow(span.hi / span.lo, t) : span.lo + t * (span.hi - span.lo);
  if (span.step) return Math.round(value);
  return Number(value.toPrecision(4));
}

function element(tag, attributes = {}, text = "") {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attributes)) e.setAttribute(k, v);
  if (text) e.textContent = text;
  return e;
}

// A select of the parameter's names, its first option "" for not set (the default).
function choiceField(p, id) {
  const select = element("select", { id, name: p.name, "aria-describedby": `hint-${p.name} err-${p.name}` });
  select.append(element("option", { value: "" }, "default " + p.default),
                ...p.choices.map((c) => element("option", { value: c }, c)));
  return select;
}

export class Controls {
  constructor(form, designs, onChange) {
    this.form = form;
    this.designs = designs;
    this.onChange = onChange;
    this.design = null;
    this.fields = new Map();
    this.families = [...new Set(designs.map((d) => d.family))];

    this.familySelect = this.select("family", "Family",
      this.families.map((f) => [f, familyLabel[f] || f]));
    this.typeSelect = this.select("type", "Type", []);
    this.familySelect.addEventListener("change", () => this.chooseDesign(this.familySelect.value, null));
    this.typeSelect.addEventListener("change",
      () => this.chooseDesign(this.familySelect.value, this.typeSelect.value));
    this.about = element("details", { id: "design-about", class: "quiet" });
    this.parameterBox = element("div", { id: "parameter-fields" });
    form.append(this.about, this.parameterBox);
  }

  select(name, label, options) {
    const box = element("div", { class: "field" });
    const id = "c-" + name;
    box.append(element("label", { for: id }, label));
    const select = element("select", { id, name });
    for (const [value, text] of options) select.append(element("option", { value }, text));
    box.append(select);
    this.form.append(box);
    return select;
  }

  findDesign(family, type) {
    return this.designs.find((d) => d.family === family && (type === null || d.type === type)) || null;
  }

  // A new family or type: values of parameters both designs read are kept.
  chooseDesign(family, type) {
    const design = this.findDesign(family, type) || this.findDesign(family, null);
    const kept = this.values();
    const values = { family: design.family, type: design.type };
    for (const p of design.parameters)
      values[p.name] = carried.includes(p.name) && within(p, kept[p.name]) ? kept[p.name] : startValue(p);
    this.show(values);
    this.onChange(this.values());
  }

  // Puts a parameter object (as vexa.design takes) into the form; a parameter it lacks is left
  // empty, not set, as vexa.design would leave it.
  show(parameters) {
    const design = this.findDesign(parameters.family, parameters.type) ||
                   this.findDesign(parameters.family, null);
    if (!design) throw new Error(`no design of family '${parameters.family}' and type '${parameters.type}'`);
    this.familySelect.value = design.family;
    if (design !== this.design) this.build(design);
    this.typeSelect.value = design.type;
    for (const p of design.parameters) {
      this.fields.get(p.name).input.value = p.name in parameters ? String(parameters[p.name]) : "";
    }
    this.syncSliders();
  }

  build(design) {
    this.design = design;
    const family = this.designs.filter((d) => d.family === design.family);
    this.typeSelect.replaceChildren(...family.map((d) =>
      element("option", { value: d.type }, family.length > 1 ? typeLabel(d, family) : d.title)));
    const about = [design.note, design.promises && "Promises (within 0.01 dB): " + design.promises]
      .filter(Boolean).join(" ");
    this.about.hidden = !about;
    this.about.replaceChildren(element("summary", {}, "About this design"), element("p", {}, about));
    this.fields.clear();
    this.parameterBox.replaceChildren();
    for (const p of design.parameters) {
      const box = element("div", { class: "field", id: "field-" + p.name });
      const id = "p-" + p.name;
      const label = cppParameter(p.name) + (p.unit ? ` (${p.unit})` : "");
      box.append(element("label", { for: id }, label));
      // A parameter of named values (a Bessel design's norm) is a choice; "" leaves it unset.
      const input = p.choices
        ? choiceField(p, id)
        : element("input", {
            type: "number", id, name: p.name, step: p.name === "order" ? "1" : "any",
            placeholder: p.default === null && !p.required ? "not set" : "default " + p.default,
            "aria-describedby": `hint-${p.name} err-${p.name}`,
          });
      box.append(input);
      const slider = element("input", { type: "range", id: "r-" + p.name, min: 0, max: steps,
                                        "aria-label": label + " slider" });
      box.append(slider);
      box.append(element("span", { class: "hint", id: "hint-" + p.name }, p.accepted));
      const error = element("p", { class: "error", id: "err-" + p.name, role: "alert" });
      box.append(error);
      this.parameterBox.append(box);
      const field = { p, input, slider, error };
      this.fields.set(p.name, field);
      input.addEventListener("change", () => {
        this.syncSliders();
        this.onChange(this.values());
      });
      slider.addEventListener("input", () => {
        const span = sliderSpan(p, this.values());
        input.value = String(fromSlider(span, Number(slider.value)));
        this.onChange(this.values());
      });
    }
  }

  syncSliders() {
    const values = this.values();
    for (const { p, input, slider } of this.fields.values()) {
      const span = sliderSpan(p, values);
      slider.hidden = !span;
      if (span && input.value !== "") slider.value = String(toSlider(span, Number(input.value)));
    }
  }

  // The form's design: family, type and the number of every field written; an empty field is a
  // parameter not set, which the design takes from its defaults (or does not read).
  values() {
    const values = { family: this.familySelect.value, type: this.typeSelect.value };
    for (const [name, { p, input }] of this.fields)
      if (input.value.trim() !== "") values[name] = p.choices ? input.value : Number(input.value);
    return values;
  }

  // The parameters the design reads.
  parameterNames() {
    return [...this.fields.keys()];
  }

  // Shows a refusal beside the field it names (the library's messages start with the parameter's
  // name), or under the form; null clears every message.
  showError(message) {
    let shown = false;
    for (const [name, { input, error }] of this.fields) {
      const here = message !== null && !shown && this.names(message, name);
      error.textContent = here ? message : "";
      input.setAttribute("aria-invalid", here ? "true" : "false");
      shown = shown || here;
    }
    return shown;
  }

  names(message, name) {
    const spelled = cppParameter(name);
    return message.startsWith(spelled + " ") || message.startsWith(spelled + ":") ||
           (name === "order" && /^filter order/i.test(message));
  }
}
