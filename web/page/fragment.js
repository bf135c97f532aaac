// The design in the URL's fragment: #family=elliptic&type=lowpass&sampleRate=48000&...

export function writeFragment(parameters) {
  const text = new URLSearchParams(
    Object.entries(parameters).map(([key, value]) => [key, String(value)])).toString();
  history.replaceState(null, "", "#" + text);
}

// The parameters a fragment holds (numbers where the text is one), or null without a design.
export function readFragment(hash) {
  const entries = [...new URLSearchParams(hash.replace(/^#/, "")).entries()];
  if (!entries.length) return null;
  const parameters = {};
  for (const [key, value] of entries) {
    const number = Number(value);
    parameters[key] = key === "family" || key === "type" || value === "" || Number.isNaN(number)
      ? value : number;
  }
  return parameters.family && parameters.type ? parameters : null;
}
