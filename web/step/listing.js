// SPDX-License-Identifier: MIT
// The source and instructions panels: every source file laid out once,
// the image's instructions by routine, each row with a breakpoint toggle
// and a button that runs to it, and the "ran" and "next" marks.
import { element, handFocus, reveal, RowMarks, setText } from "./dom.js";
import { hex } from "./format.js";
import { asmHtml, highlightedLines } from "./highlight.js";
import { explainMnemonic, explainService } from "./texts.js";

const keyOf = (source, line) => `${source}:${line}`;

// A list of rows whose buttons take one Tab stop: ↑ and ↓ move between
// them, Enter runs to the row, F9 toggles its breakpoint.
function rovingList(list) {
  list.addEventListener("keydown", (event) => {
    const go = event.target.closest(".steps-go");
    if (!go) return;
    const all = [...list.querySelectorAll(".steps-go")];
    const at = all.indexOf(go);
    let to = -1;
    if (event.key === "ArrowDown") to = Math.min(all.length - 1, at + 1);
    else if (event.key === "ArrowUp") to = Math.max(0, at - 1);
    else if (event.key === "PageDown") to = Math.min(all.length - 1, at + 10);
    else if (event.key === "PageUp") to = Math.max(0, at - 10);
    else if (event.key === "F9") {
      event.preventDefault();
      event.stopPropagation();
      go.parentElement.querySelector(".steps-bp").click();
      return;
    } else return;
    event.preventDefault();
    event.stopPropagation();
    go.tabIndex = -1;
    all[to].tabIndex = 0;
    all[to].focus();
  });
  list.addEventListener("focusin", (event) => {
    const go = event.target.closest(".steps-go");
    if (!go) return;
    for (const other of list.querySelectorAll('.steps-go[tabindex="0"]')) if (other !== go) other.tabIndex = -1;
    go.tabIndex = 0;
  });
}

export class ListingPanel {
  // runTo(hit, what) runs on to a row; toggle(kind, key, button, what)
  // sets or clears its breakpoint; focusFallback takes the focus that a
  // hidden box held where nothing shown can.
  constructor(trace, { runTo, toggle, focusFallback }) {
    this.trace = trace;
    this.actions = { runTo, toggle };
    this.focusFallback = focusFallback;
    this.marks = new RowMarks();
    // Each source line that made code gets a colour of its own, the same on
    // its instructions.
    const colours = new Map();
    const colourOf = (key) => {
      if (!colours.has(key)) colours.set(key, `hsl(${Math.round((colours.size * 137.508) % 360)} 80% 93%)`);
      return colours.get(key);
    };
    trace.code.forEach((entry) => colourOf(keyOf(entry.source, entry.line)));
    this.buildCode(colourOf);
    this.buildSources(colours);
    this.sourceName = element("h3", {});
    this.codeTitle = element("h3", { text: "Instructions" });
    this.sourceNode = element("div", { class: "steps-panel steps-source-panel" }, this.sourceName, this.sourceBox);
    this.codeNode = element("div", { class: "steps-panel steps-code-panel" }, this.codeTitle, this.codeBox);
  }

  // A row with a breakpoint toggle and a button that runs to it.
  runRow(label, content, hit, what, kind, key) {
    const row = element("li", { class: "steps-row" });
    const bp = element("button", {
      type: "button",
      class: "steps-bp",
      tabindex: "-1",
      "aria-pressed": "false",
      "aria-label": `Breakpoint at ${what} (F9)`,
      title: `Breakpoint at ${what} (F9)`,
    });
    bp.addEventListener("click", () => this.actions.toggle(kind, key, bp, what));
    const go = element(
      "button",
      { type: "button", class: "steps-go", tabindex: "-1", "aria-keyshortcuts": "Enter F9", title: `Run to the next time ${what} runs (Enter); F9 toggles its breakpoint` },
      ...content,
    );
    go.addEventListener("click", () => this.actions.runTo(hit, what));
    row.append(bp, go, element("span", { class: "steps-mark" }));
    row.dataset.label = label;
    return row;
  }

  buildCode(colourOf) {
    const { trace } = this;
    // What each INT asks for, by the AH its calls were made with; INT 20h,
    // which this run may never reach, needs none.
    const asked = new Map();
    for (const call of trace.calls) {
      const c = trace.codeIndex(call.step);
      if (!asked.has(c)) asked.set(c, new Set());
      asked.get(c).add(call.ax >> 8);
    }
    const servicesAt = (c) => {
      const number = trace.intNumberAt(c);
      if (number === null) return [];
      if (number === 0x20) return [explainService(0x20, 0)];
      return [...(asked.get(c) ?? [])].map((ah) => explainService(number, ah));
    };
    this.codeRows = trace.code.map((entry, c) => {
      const what = `${hex(entry.ip)} ${entry.asm}`;
      const content = [
        element("span", { class: "steps-addr", text: hex(entry.ip) }),
        element("span", { class: "steps-bytes", text: entry.bytes }),
        element("code", { class: "steps-asm", html: asmHtml(entry.asm) }),
      ];
      const row = this.runRow(what, content, (n) => trace.codeIndex(n) === c, what, "code", c);
      row.style.setProperty("--mark", colourOf(keyOf(entry.source, entry.line)));
      row.querySelector(".steps-go").dataset.explain = [explainMnemonic(entry), ...servicesAt(c)].join(" ");
      return row;
    });
    const list = element("ol", { class: "steps-list", "aria-label": "The image's instructions" });
    let routine = -1;
    trace.code.forEach((entry, i) => {
      if (entry.routine !== routine) {
        routine = entry.routine;
        list.append(element("li", { class: "steps-routine", text: trace.routines[routine].name }));
      }
      list.append(this.codeRows[i]);
    });
    this.codeRows.find(Boolean)?.querySelector(".steps-go").setAttribute("tabindex", "0");
    rovingList(list);
    this.codeList = list;
    this.codeBox = element("div", { class: "steps-scroll" }, list);
  }

  buildSources(colours) {
    const { trace } = this;
    // Which lines made code: a line within an instruction's range.
    const made = new Set();
    for (const entry of trace.code) {
      const [from, to] = trace.lines(entry);
      for (let line = from; line <= to; ++line) made.add(keyOf(entry.source, line));
    }
    this.sourceLines = trace.sources.map((source, s) => {
      const language = /\.asm$/i.test(source.path) ? "x86asm" : "cpp";
      return highlightedLines(source.lines.join("\n"), language).map((html, i) => {
        const line = i + 1;
        const key = keyOf(s, line);
        const content = [element("span", { class: "steps-line", text: String(line) }), element("code", { html })];
        if (!made.has(key)) {
          return element("li", { class: "steps-row steps-nocode" }, element("span", { class: "steps-bp-space" }), element("span", { class: "steps-text" }, ...content));
        }
        const row = this.runRow(`line ${line}`, content, (n) => trace.entersLine(n, s, line), `${source.path} line ${line}`, "line", key);
        if (colours.has(key)) row.style.setProperty("--mark", colours.get(key));
        return row;
      });
    });
    // Every file laid out once, one over the other: a step in another file
    // only shows its box, with no layout to redo.
    this.sourceBoxes = trace.sources.map((source, s) => {
      const list = element("ol", { class: "steps-list steps-source", "aria-label": `Source: ${source.path}` }, ...this.sourceLines[s]);
      rovingList(list);
      list.querySelector(".steps-go")?.setAttribute("tabindex", "0");
      return element("div", { class: "steps-scroll steps-source-box" }, list);
    });
    this.sourceBox = element("div", { class: "steps-sources" }, ...this.sourceBoxes);
  }

  // Another listing's boxes, shown in these panels in place of the
  // program's: its source box beside the files', its code list beside
  // the image's.
  host(sourceBox, codeList) {
    this.sourceBox.append(sourceBox);
    this.codeBox.append(codeList);
  }

  // One file's box is shown; the others stay laid out beneath it, with
  // their contents skipped: no key, screen reader or search reaches them.
  showSourceBox(box) {
    if (this.shownBox === box) return;
    const was = this.shownBox;
    const active = document.activeElement;
    was?.classList.remove("shown");
    box.classList.add("shown");
    this.shownBox = box;
    if (was) handFocus(active, was, box, this.focusFallback);
  }

  // The program's or another listing's instructions in the code box, the
  // focus handed on where the other held it.
  showCodeList(shown, title) {
    const active = document.activeElement;
    for (const list of this.codeBox.children) {
      if (list === shown || list.hidden) continue;
      list.hidden = true;
      handFocus(active, list, shown, this.focusFallback);
    }
    shown.hidden = false;
    setText(this.codeTitle, title);
  }

  // The program's listing back, its marks drawn by the step that follows.
  showProgram(step) {
    this.showSourceBox(this.sourceBoxes[this.trace.instruction(step).source]);
    this.showCodeList(this.codeList, "Instructions");
  }

  setSourceName(text) {
    setText(this.sourceName, text);
  }

  clearMarks() {
    this.marks.clear();
  }

  // Marks the instruction and lines step `step` ran, and those that run
  // next, and keeps them in sight.
  show(step) {
    const { trace } = this;
    const entry = trace.instruction(step);
    const next = step < trace.total ? trace.instruction(step + 1) : null;
    const marks = [];
    const lineRows = (e) => {
      const [from, to] = trace.lines(e);
      const rows = [];
      for (let line = from; line <= to; ++line) rows.push(this.sourceLines[e.source][line - 1]);
      return rows;
    };
    const row = this.codeRows[trace.codeIndex(step)];
    marks.push([row, "ran"]);
    if (next) marks.push([this.codeRows[trace.codeIndex(step + 1)], "next"]);
    this.showSourceBox(this.sourceBoxes[entry.source]);
    const ranLines = lineRows(entry);
    for (const r of ranLines) marks.push([r, "ran"]);
    if (next && next.source === entry.source) for (const r of lineRows(next)) marks.push([r, "next"]);
    this.marks.show(marks);
    // The file shown is the one that ran; where the next instruction is in
    // another (after a ret or a call), its place is said beside it.
    const place = (e) => {
      const [from, to] = trace.lines(e);
      return `${trace.sources[e.source].path}, ${from === to ? `line ${from}` : `lines ${from} to ${to}`}`;
    };
    this.setSourceName(place(entry) + (next && next.source !== entry.source ? `; next: ${place(next)}` : ""));
    this.pending = [row, ranLines[0], entry.source];
  }

  // The marked rows brought into their boxes' sight, once the rest is drawn.
  revealMarked() {
    const [row, line, source] = this.pending;
    reveal(this.codeBox, row);
    reveal(this.sourceBoxes[source], line);
  }
}
