// SPDX-License-Identifier: MIT
// The screen panel: the teletype's screen after the step, with its cursor,
// and the call the step made said above it. A cell picked by the arrows
// (or clicked) asks where its character came from.
import { CP437 } from "../cp437.js";
import { element, setText } from "./dom.js";
import { Picker } from "./pick.js";
import { callText } from "./texts.js";

export class ScreenPanel {
  // ask(row, col): where a cell's character came from.
  constructor(trace, { ask } = {}) {
    this.trace = trace;
    const { rows, cols } = trace.data.screen;
    this.callLine = element("p", { class: "steps-call" });
    this.rows = Array.from({ length: rows }, (_, r) => element("div", { class: "steps-screen-row", "data-row": String(r) }));
    this.shown = this.rows.map(() => null);
    this.texts = this.rows.map(() => "");
    this.cursor = [-1, -1];
    const screen = element(
      "div",
      { class: "steps-screen", role: "group", tabindex: "0", "aria-label": "The teletype's screen after this step", "aria-description": "The arrows pick a cell; Enter asks where its character came from" },
      ...this.rows,
    );
    this.picked = -1;
    this.pickSaid = element("span", { class: "steps-sr", "aria-live": "polite" });
    new Picker(screen, {
      cols,
      length: rows * cols,
      show: (i) => {
        const old = this.picked;
        this.picked = i;
        if (old >= 0) this.drawRow(Math.floor(old / cols));
        this.drawRow(Math.floor(i / cols));
        setText(this.pickSaid, `Picked row ${Math.floor(i / cols)}, column ${i % cols}: Enter asks where its character came from.`);
      },
      ask: (i) => ask?.(Math.floor(i / cols), i % cols),
    });
    screen.addEventListener("click", (event) => {
      const row = event.target.closest(".steps-screen-row");
      if (!row) return;
      // The column under the pointer, by the row's text width.
      const range = document.createRange();
      range.selectNodeContents(row);
      const { left, width } = range.getBoundingClientRect();
      const col = Math.min(cols - 1, Math.max(0, Math.floor(((event.clientX - left) / width) * cols)));
      ask?.(Number(row.dataset.row), col);
    });
    this.node = element("div", { class: "steps-panel steps-screen-panel" }, element("h3", { text: "Screen" }), this.callLine, screen, this.pickSaid);
  }

  // Every row drawn afresh by the next step shown.
  forget() {
    this.shown.fill(null);
  }

  // A row's text, with its marks: the cursor and the pick.
  drawRow(r) {
    const { cols } = this.trace.data.screen;
    const text = this.texts[r];
    const marks = [];
    if (r === this.cursor[0]) marks.push([this.cursor[1], "steps-cursor"]);
    if (this.picked >= 0 && Math.floor(this.picked / cols) === r) marks.push([this.picked % cols, "steps-picked"]);
    const key = `${text}\n${marks.join(";")}`;
    if (this.shown[r] === key) return;
    this.shown[r] = key;
    const node = this.rows[r];
    if (!marks.length) return setText(node, text);
    marks.sort((a, b) => a[0] - b[0]);
    const parts = [];
    let at = 0;
    for (const [col, kind] of marks) {
      if (col < at) {
        parts.at(-1).classList.add(kind);
        continue;
      }
      parts.push(text.slice(at, col), element("span", { class: kind, text: text[col] ?? " " }));
      at = col + 1;
    }
    parts.push(text.slice(at));
    node.replaceChildren(...parts);
  }

  // Step k of the source; the call said is the program's, at `step`.
  show(source, k, step) {
    const call = this.trace.call(step);
    if (source.callerSp !== undefined) setText(this.callLine, `Inside the BIOS: ${callText(call)}`);
    else setText(this.callLine, call ? callText(call) : "\u00a0");
    const { cells, cols, cursor } = source.screen(k);
    this.cursor = cursor;
    this.rows.forEach((node, r) => {
      let text = "";
      for (let c = 0; c < cols; ++c) text += CP437[cells[r * cols + c]];
      this.texts[r] = text;
      this.drawRow(r);
    });
  }
}
