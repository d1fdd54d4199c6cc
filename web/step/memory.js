// SPDX-License-Identifier: MIT
// The memory panel: the image's bytes as DEBUG's d shows them, 16 a row,
// hex then characters, the bytes the step read or wrote marked, and the
// step's reads and writes said in words.
import { INDEX } from "../trace_model.js";
import { element, setText } from "./dom.js";
import { Picker } from "./pick.js";
import { biosAddress, byteSaid, count, hex, programAddress } from "./format.js";
import { when } from "./texts.js";

// How many bytes a step's reads or writes are said one by one.
const SAID_BYTES = 24;

// The screen's and the BIOS data area's bytes first: a call's stack bytes
// would hide the one write that shows its character.
const rank = ([address]) => (address >= 0xb8000 && address < 0xc0000 ? 0 : address >= 0x400 && address < 0x500 ? 1 : 2);

// kinds: "read", "written", both, or "" for none.
function paintByte(cell, kinds) {
  for (const node of [cell.h, cell.c]) {
    node.classList.toggle("read", kinds.includes("read"));
    node.classList.toggle("written", kinds.includes("written"));
  }
  if (kinds) cell.h.title = kinds.replace(" ", " and ");
  else cell.h.removeAttribute("title");
}

export class MemoryPanel {
  // ask(address): where a byte's value came from.
  constructor(trace, { ask } = {}) {
    this.trace = trace;
    const { base, length, partial } = trace.image;
    this.segment = trace.register(0, INDEX.CS);
    const first = base & ~15;
    const end = base + length;
    this.cells = new Map();
    const rows = [];
    for (let line = first; line < end; line += 16) {
      const hexes = [];
      const chars = [];
      for (let a = line; a < line + 16; ++a) {
        const h = element("span", { class: "steps-mb" });
        const c = element("span", { class: "steps-mc" });
        if (a >= base && a < end) {
          this.cells.set(a, { h, c, value: -2 });
          h.dataset.why = c.dataset.why = String(a);
        }
        else {
          h.textContent = "  ";
          c.textContent = " ";
        }
        hexes.push(h, a % 16 === 7 ? element("span", { class: "steps-mdash", text: a + 1 < end && a >= base ? "-" : " " }) : " ");
        chars.push(c);
      }
      const names = trace.dataItems
        .filter((item) => {
          const start = this.segment * 16 + item.start;
          return start >= line && start < line + 16;
        })
        .map((item) => item.name)
        .join(" ");
      rows.push(
        element(
          "div",
          { class: "steps-mrow" },
          element("span", { class: "steps-addr", text: `${hex(this.segment)}:${hex((line - this.segment * 16) & 0xffff)}` }),
          "  ",
          ...hexes,
          " ",
          element("span", { class: "steps-mchars" }, ...chars),
          element("span", { class: "steps-mname", text: names }),
        ),
      );
    }
    this.title = element("h3", { id: "steps-memory-title" });
    const dump = element(
      "div",
      // It scrolls at a phone's width: the keyboard can scroll it too.
      { class: "steps-memory", role: "group", "aria-labelledby": "steps-memory-title", "aria-description": "The arrows pick a byte; Enter asks where it came from", tabindex: "0" },
      ...rows,
    );
    dump.addEventListener("keydown", (event) => this.scrollByKey(dump, event));
    // The arrows pick a byte, Enter or Space asks where it came from.
    new Picker(dump, {
      cols: 16,
      length: end - first,
      valid: (i) => this.cells.has(first + i),
      show: (i, old) => {
        const was = this.cells.get(first + old);
        for (const node of was ? [was.h, was.c] : []) node.classList.remove("picked");
        const cell = this.cells.get(first + i);
        for (const node of [cell.h, cell.c]) node.classList.add("picked");
        const { offsetLeft, offsetWidth } = cell.h;
        if (offsetLeft < dump.scrollLeft || offsetLeft + offsetWidth > dump.scrollLeft + dump.clientWidth) dump.scrollLeft = offsetLeft - dump.clientWidth / 2;
        setText(this.pickSaid, `Picked ${programAddress(first + i, this.segment)}: Enter asks where it came from.`);
      },
      ask: (i) => ask?.(first + i),
    });
    this.pickSaid = element("span", { class: "steps-sr", "aria-live": "polite" });
    this.words = element("p", { class: "steps-memory-words" });
    const data = trace.dataItems.map((item) => {
      const source = trace.sources[item.source];
      return element("li", {
        text: `${item.name}: ${hex(this.segment)}:${hex(item.start)} to ${hex(item.end - 1)}` + (source ? `, ${source.path} line ${item.line}` : ""),
      });
    });
    this.node = element(
      "div",
      { class: "steps-panel steps-memory-panel" },
      this.title,
      dump,
      this.pickSaid,
      this.words,
      data.length ? element("ul", { class: "steps-data", "aria-label": "The image's data" }, ...data) : "",
      partial ? element("p", { class: "steps-legend", text: "This recording keeps only the code's bytes: the rest shows ?? (unknown)." }) : "",
    );
    this.marked = new Map();
  }

  // Where the dump is wider than its panel (a phone's width), the arrow
  // keys, Home and End scroll it rather than step the run: its character
  // column and names are reached by keyboard too.
  scrollByKey(dump, event) {
    const wide = dump.scrollWidth > dump.clientWidth;
    const by = { ArrowLeft: -40, ArrowRight: 40, Home: -dump.scrollWidth, End: dump.scrollWidth }[event.key];
    if (!wide || by === undefined || event.altKey || event.ctrlKey || event.metaKey) return;
    event.preventDefault();
    event.stopPropagation();
    dump.scrollLeft += by;
  }

  // Every byte drawn afresh by the next step shown.
  forget() {
    for (const cell of this.cells.values()) cell.value = -2;
  }

  // The dump's read and written marks, moved by what differs from the
  // step shown. marks: cell → "read", "written" or both.
  mark(marks) {
    for (const cell of this.marked.keys()) if (!marks.has(cell)) paintByte(cell, "");
    for (const [cell, kinds] of marks) if (this.marked.get(cell) !== kinds) paintByte(cell, kinds);
    this.marked = marks;
  }

  drawBytes(source, k) {
    for (const [address, cell] of this.cells) {
      const byte = source.byte(k, address);
      const value = byte === null ? -1 : byte;
      if (value === cell.value) continue;
      cell.value = value;
      setText(cell.h, value < 0 ? "??" : hex(value, 2));
      setText(cell.c, value < 0 ? "?" : value >= 0x20 && value < 0x7f ? String.fromCharCode(value) : ".");
    }
  }

  show(source, k) {
    this.drawBytes(source, k);
    setText(this.title, `Memory ${when(source, k)}: the image's bytes`);
    if (source.callerSp !== undefined) this.sayBios(source, k);
    else this.sayProgram(source, k);
  }

  // A BIOS step's reads and writes, wherever they were, each named by its
  // own segment.
  sayBios(source, k) {
    this.mark(new Map());
    const ss = source.register(k, INDEX.SS) * 16;
    const said = (list) => list.map(([address, value]) => `${biosAddress(address, ss)} ${byteSaid(value)}`);
    const reads = said(source.readsOf(k));
    const writes = said(source.writesOf(k));
    // The entry's reads and writes are the INT's own: its vector, its frame.
    const by = source.isEntry(k) ? "the INT, entering the handler" : "this BIOS step";
    setText(
      this.words,
      (reads.length ? `Read by ${by}: ${reads.join(", ")}. ` : "This BIOS step read no memory. ") +
        (writes.length ? `Written by it: ${writes.join(", ")}.` : "It wrote none."),
    );
  }

  // Each byte marked where the dump shows it, and said in words: the
  // first few, since a BIOS call that scrolls writes thousands.
  sayProgram(trace, step) {
    const marks = new Map();
    const said = (list, kind) => {
      let marked = false;
      const words = list.map(([address, value], i) => {
        const cell = this.cells.get(address);
        if (cell) {
          const had = marks.get(cell);
          marks.set(cell, had && had !== kind ? `${had} ${kind}` : kind);
          marked = true;
        }
        if (i >= SAID_BYTES) return null;
        return `${programAddress(address, this.segment)} ${byteSaid(value)}`;
      });
      const shown = words.filter(Boolean);
      const more = list.length > shown.length ? ` and ${count(list.length - shown.length)} bytes more` : "";
      return { text: shown.join(", ") + more, marked, any: list.length > 0 };
    };
    const reads = said(trace.readsOf(step), "read");
    const writes = said(trace.writesOf(step).sort((a, b) => rank(a) - rank(b)), "written");
    this.mark(marks);
    // An INT step's writes are all its call left written; its reads are the
    // CPU's own, the vector: what a handler read is in its own steps.
    const interrupt = trace.interrupt(step);
    const reader = interrupt ? "the INT itself" : "this step";
    const elsewhere = trace.entersBios(step) ? " (the BIOS's own reads are in its steps: Into)" : interrupt?.target ? " (not what its handler read)" : "";
    const writer = interrupt ? "this step and the call it made" : "this step";
    setText(
      this.words,
      (reads.any ? `Read by ${reader}${reads.marked ? " (boxed)" : ""}: ${reads.text}${elsewhere}. ` : `${interrupt ? "The INT itself" : "This step"} read no memory the recording names${elsewhere}. `) +
        (writes.any ? `Written by ${writer}${writes.marked ? " (underlined)" : ""}: ${writes.text}.` : "It wrote none."),
    );
  }
}
