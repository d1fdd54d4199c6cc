// SPDX-License-Identifier: MIT
// The BIOS part: its file loaded and checked the first time a call is
// entered, and its source and instructions, laid out once, with the
// "ran" and "next" marks of a BIOS step.
import { checkBiosPart } from "../recording_check.js";
import { element, escapeHtml, handFocus, longList, reveal, RowMarks } from "./dom.js";
import { count, hex } from "./format.js";
import { asmHtml, highlightedLines } from "./highlight.js";
import { explainMnemonic } from "./texts.js";

// The part that the run's recording (trace.json) names, checked by its sha256 where the browser
// has a digest, else by its size: { data, checked }.
export async function loadBiosPart(trace) {
  const part = trace.biosPart;
  const response = await fetch(part.file);
  if (!response.ok) throw new Error(`${part.file} is missing (HTTP ${response.status})`);
  const bytes = await response.arrayBuffer();
  if (bytes.byteLength !== part.bytes) throw new Error(`${part.file} has ${count(bytes.byteLength)} bytes, not the ${count(part.bytes)} that ${trace.file} names`);
  let checked = "its size";
  if (globalThis.crypto?.subtle) {
    const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
    const sha256 = Array.from(digest, (b) => b.toString(16).padStart(2, "0")).join("");
    if (sha256 !== part.sha256) throw new Error(`${part.file}'s sha256 is ${sha256}, not the ${part.sha256} that ${trace.file} names`);
    checked = "its sha256";
  }
  const data = JSON.parse(new TextDecoder().decode(bytes));
  if (data.part !== "bios" || data.program?.sha256 !== trace.data.image.sha256) throw new Error(`${part.file} is not the BIOS part of this run`);
  checkBiosPart(part.file, data, trace.calls, trace.biosSteps, trace.file);
  return { data, checked };
}

export class BiosListing {
  // focusFallback takes the focus where no list is shown.
  constructor(part, { focusFallback }) {
    this.part = part;
    this.focusFallback = focusFallback;
    this.marks = new RowMarks();
    // Each list's rows are written as HTML and parsed at once: made one by
    // one, some 1,600 rows cost the first Into a parse each.
    const row = (extra, attributes, text, textClass = "steps-text") =>
      `<div role="listitem" class="steps-row steps-nocode${extra}"${attributes}><span class="steps-bp-space"></span><span class="${textClass}">${text}</span><span class="steps-mark"></span></div>`;
    this.sourceLists = part.sources.map((source) => {
      const html = highlightedLines(source.lines.map((line) => line ?? "").join("\n"), "x86asm").map((code, i) =>
        row(source.lines[i] === null ? " steps-unlisted" : "", "", `<span class="steps-line">${i + 1}</span><code>${code}</code>`),
      );
      // Focusable, so that the keys scroll it: its rows have no buttons.
      return longList({ class: "steps-list steps-source", tabindex: "0", "aria-label": `The BIOS's source: ${source.path}` }, html);
    });
    this.sourceRows = this.sourceLists.map((list) => [...list.querySelectorAll(".steps-row")]);
    this.sourceBox = element("div", { class: "steps-scroll steps-source-box" }, ...this.sourceLists);
    const items = [];
    let routine;
    for (const entry of part.code) {
      if (entry.routine !== routine) {
        routine = entry.routine;
        items.push(`<div role="listitem" class="steps-routine">${escapeHtml(routine ?? "(outside the listing)")}</div>`);
      }
      // What the mnemonic does on hover, as the program's rows say it.
      const text = `<span class="steps-addr">${hex(entry.cs)}:${hex(entry.ip)}</span><span class="steps-bytes">${escapeHtml(entry.bytes)}</span><code class="steps-asm">${asmHtml(entry.asm)}</code>`;
      items.push(row("", ` data-explain="${escapeHtml(explainMnemonic(entry))}"`, text, "steps-text steps-instruction"));
    }
    this.codeList = longList({ class: "steps-list", tabindex: "0", "aria-label": "The BIOS's instructions", hidden: "" }, items);
    this.codeRows = [...this.codeList.querySelectorAll(".steps-row")];
  }

  clearMarks() {
    this.marks.clear();
  }

  // Marks BIOS step k of the call and the one after it; returns the name
  // of the place it ran, for the source panel's heading. At the handler's
  // entry no BIOS instruction has run: its first is marked next.
  show(bios, k) {
    const atEntry = bios.isEntry(k);
    const shownAt = atEntry ? k + 1 : k;
    const entry = bios.instruction(shownAt);
    const next = !atEntry && k + 1 < bios.length ? bios.instruction(k + 1) : null;
    const codeRow = this.codeRows[bios.codeIndex(shownAt)];
    const sourceRow = entry.source === null ? null : this.sourceRows[entry.source][entry.line - 1];
    const mark = atEntry ? "next" : "ran";
    const marks = [
      [codeRow, mark],
      [sourceRow, mark],
    ];
    if (next) marks.push([this.codeRows[bios.codeIndex(k + 1)], "next"]);
    if (next && next.source === entry.source && next.source !== null) marks.push([this.sourceRows[next.source][next.line - 1], "next"]);
    this.marks.show(marks);
    const active = document.activeElement;
    this.sourceLists.forEach((list, s) => {
      if (list.hidden !== (s !== entry.source)) list.hidden = s !== entry.source;
    });
    // Outside the listing no list is shown, and the fallback takes the focus.
    const shownList = this.sourceLists[entry.source] ?? this.focusFallback;
    for (const list of this.sourceLists) if (list !== shownList) handFocus(active, list, shownList, this.focusFallback);
    this.pending = [codeRow, sourceRow];
    const path = entry.source === null ? "outside the BIOS's listing" : this.part.sources[entry.source].path;
    return `The BIOS's ${path}${entry.line ? `, line ${entry.line}` : ""} (${entry.label ?? "no label"})${atEntry ? ": the handler's entry, this line next" : ""}`;
  }

  // The marked rows brought into their boxes' sight, once the rest is drawn.
  revealMarked(codeBox) {
    const [codeRow, sourceRow] = this.pending;
    reveal(codeBox, codeRow);
    if (sourceRow) reveal(this.sourceBox, sourceRow);
  }
}
