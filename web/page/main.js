// The designer page: one design at a time, made by the library's WebAssembly module, shown by
// the panels. A refused design leaves the last sound one on show, with the library's message
// beside the field it names.
import createVexa from "./vexa.mjs";
import { Controls } from "./controls.js";
import { ExportPanel } from "./export.js";
import { readFragment, writeFragment } from "./fragment.js";
import { ListenPanel } from "./listen.js";
import { Plots } from "./plots.js";
import { RequirementsPanel } from "./requirements.js";
import { showSections } from "./sections.js";

// The first visit's design: an elliptic low pass with 0.5 dB of ripple and 60 dB of stop band
// (an elliptic design reads StopDb in place of Rolloff when it is set).
const start = { family: "elliptic", type: "lowpass", sampleRate: 48000, order: 6, frequency: 2000,
                rippleDb: 0.5, stopDb: 60 };

const vexa = await createVexa().catch((e) => {
  document.getElementById("status").textContent =
    `The library did not load (${e.message || e}); the page must be served over HTTP.`;
  throw e;
});
const designs = vexa.designs();
document.getElementById("version").textContent = "library " + vexa.version;

let sound = null;    // { parameters, sections, filter }: the design on show
let error = null;    // the message of a refused design, or null
let found = null;    // { parameters, requirements }: the design found from requirements

const plots = new Plots();
const exportPanel = new ExportPanel(document.getElementById("export"), vexa);
const controls = new Controls(document.getElementById("controls"), designs, (p) => update(p));
const listen = new ListenPanel(document.getElementById("listen"), () => sound && sound.parameters,
                               canModulate);
new RequirementsPanel(document.getElementById("requirements"), vexa,
                      () => controls.values().sampleRate || 48000, (p, requirements) => {
                        found = { parameters: null, requirements };
                        set(p);
                        if (error) found = null;
                        else found.parameters = sound.parameters;
                        plots.setRequirements(found && requirements);
                      });
const generalError = document.getElementById("design-error");

function refuse(message) {
  error = message;
  generalError.textContent = controls.showError(message) ? "" : message;
}

// Designs from the form's values; the page shows the design or the refusal.
function update(parameters) {
  writeFragment(parameters);
  let filter;
  try {
    filter = vexa.design(parameters);
    plots.draw(vexa, filter, parameters);
  } catch (e) {
    if (filter) filter.delete();
    if (sound) plots.draw(vexa, sound.filter, sound.parameters);
    return refuse(e.message);
  }
  error = null;
  // The requirements stay drawn while the design is the one found from them.
  if (found && found.parameters && !sameDesign(found.parameters, parameters)) {
    found = null;
    plots.setRequirements(null);
  }
  controls.showError(null);
  generalError.textContent = "";
  if (sound) sound.filter.delete();
  sound = { parameters: Object.assign({}, parameters), sections: filter.sections, filter };
  showSections(document.getElementById("sections"), sound.sections);
  exportPanel.show(sound.parameters, sound.sections);
  listen.design(sound.parameters);
}

// Whether a design follows its frequency per sample in a structure (processModulated).
function canModulate(parameters, structure) {
  try {
    const f = vexa.design({ ...parameters, structure });
    const can = f.canModulate;
    f.delete();
    return can;
  } catch {
    return false;
  }
}

function sameDesign(a, b) {
  const keys = Object.keys(a);
  return keys.length === Object.keys(b).length && keys.every((k) => a[k] === b[k]);
}

// Takes a parameter object as vexa.design does and updates the page as the controls would.
function set(parameters) {
  try {
    controls.show(parameters);
  } catch (e) {
    return refuse(e.message);
  }
  update(Object.assign(controls.values(), pick(parameters)));
}

// The parameters of an object that the design reads, for values the form would not hold
// exactly: numbers, and the names of a parameter of named values (norm) as they are.
function pick(parameters) {
  const values = {};
  for (const name of controls.parameterNames())
    if (name in parameters)
      values[name] = typeof parameters[name] === "string" && Number.isNaN(Number(parameters[name]))
        ? parameters[name] : Number(parameters[name]);
  return values;
}

window.designer = {
  vexa,
  set,
  state: () => ({
    parameters: controls.values(),
    sections: sound ? Array.from(sound.sections) : null,
    error,
  }),
  plotted: () => plots.data,
  zoom: (lo, hi) => plots.zoom(lo, hi),
  listen: { start: () => listen.start(), stop: () => listen.stop(), status: () => listen.status,
            capture: () => listen.capture() },
};

set(readFragment(location.hash) || start);
window.addEventListener("hashchange", () => {
  const parameters = readFragment(location.hash);
  if (parameters) set(parameters);
});
const axis = document.getElementById("axis-scale");
const passBand = document.getElementById("pass-band");
axis.addEventListener("change", () => plots.setAxis(axis.value === "log"));
passBand.addEventListener("click", () => (plots.passBand ? plots.resetZoom() : plots.showPassBand()));
document.getElementById("reset-zoom").addEventListener("click", () => plots.resetZoom());
document.addEventListener("plots-drawn", () => passBand.setAttribute("aria-pressed", String(plots.passBand)));
document.getElementById("copy-link").addEventListener("click", () => {
  navigator.clipboard?.writeText(location.href).then(
    () => (document.getElementById("status").textContent = "link copied"), () => {});
});
document.getElementById("status").textContent = "";
document.body.dataset.ready = "true";
