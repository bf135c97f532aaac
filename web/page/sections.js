// The sections the design runs, one row each: b0 b1 b2 a0 a1 a2 and the pole radius.

export function showSections(element, sections) {
  const table = document.createElement("table");
  const head = table.createTHead().insertRow();
  for (const name of ["#", "b0", "b1", "b2", "a0", "a1", "a2", "pole radius"]) {
    const th = document.createElement("th");
    th.scope = "col";
    th.textContent = name;
    head.append(th);
  }
  const body = table.createTBody();
  for (let i = 0; i < sections.length / 6; ++i) {
    const row = body.insertRow();
    const s = sections.subarray(6 * i, 6 * i + 6);
    row.insertCell().textContent = String(i + 1);
    for (const v of s) row.insertCell().textContent = v.toPrecision(10);
    // |pole| of 1 + a1 z^-1 + a2 z^-2: sqrt(a2) for a complex pair, else the larger real root.
    const disc = s[4] * s[4] - 4 * s[5];
    const radius = disc < 0 ? Math.sqrt(s[5]) : Math.max(Math.abs((-s[4] + Math.sqrt(disc)) / 2),
                                                         Math.abs((-s[4] - Math.sqrt(disc)) / 2));
    row.insertCell().textContent = radius.toPrecision(6);
  }
  element.replaceChildren(table);
}
