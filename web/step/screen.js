// SPDX-License-Identifier: MIT
// The screen panel: the teletype's screen after the step, with its cursor,
// and the call the step made said above it.
import { CP437 } from "../cp437.js";
import { element, setText } from "./dom.js";
import { callText } from "./texts.js";

export class ScreenPanel {
  constructor(trace) {
    this.trace = trace;
    this.callLine = element("p", { class: "steps-call" });
    this.rows = Array.from({ length: trace.data.screen.rows }, () => element("div", { class: "steps-screen-row" }));
    this.shown = this.rows.map(() => null);
    const screen = element("div", { class: "steps-screen", role: "group", "aria-label": "The teletype's screen after this step" }, ...this.rows);
    this.node = element("div", { class: "steps-panel steps-screen-panel" }, element("h3", { text: "Screen" }), this.callLine, screen);
  }

  // Every row drawn afresh by the next step shown.
  forget() {
    this.shown.fill(null);
  }

  // Step k of the source; the call said is the program's, at `step`.
  show(source, k, step) {
    const call = this.trace.call(step);
    if (source.callerSp !== undefined) setText(this.callLine, `Inside the BIOS: ${callText(call)}`);
    else setText(this.callLine, call ? callText(call) : "\u00a0");
    const { cells, cols, cursor } = source.screen(k);
    this.rows.forEach((node, r) => {
      let text = "";
      for (let c = 0; c < cols; ++c) text += CP437[cells[r * cols + c]];
      const key = r === cursor[0] ? `${text}\n${cursor[1]}` : text;
      if (this.shown[r] === key) return;
      this.shown[r] = key;
      if (r === cursor[0]) {
        const at = cursor[1];
        node.replaceChildren(text.slice(0, at), element("span", { class: "steps-cursor", text: text[at] ?? " " }), text.slice(at + 1));
      } else {
        setText(node, text);
      }
    });
  }
}
