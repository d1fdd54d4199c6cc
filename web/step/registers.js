// SPDX-License-Identifier: MIT
// The registers and flags panel: the registers as they stand after the
// step, in hex, decimal and for AX..DX the byte halves, with a character
// where a byte is one; each flag by name, and as DEBUG shows them.
import { FLAGS, INDEX, REGISTERS } from "../trace_model.js";
import { changedMark, element, setText } from "./dom.js";
import { byteSaid, hex } from "./format.js";
import { when } from "./texts.js";

export class RegistersPanel {
  constructor() {
    this.caption = element("caption", {});
    this.cells = REGISTERS.map((name) => ({
      hex: element("td", { "data-register": name }),
      dec: element("td", { class: "steps-dec" }),
      halves: element("td", { class: "steps-halves" }),
      row: null,
    }));
    // Each register part asks where its value came from: AX to DX by
    // their byte halves, the rest whole.
    const ask = (part) => element("button", { type: "button", class: "steps-ask", "data-why": part, title: `Where did ${part}'s value come from?` });
    this.halves = REGISTERS.slice(0, 4).map((name) => [ask(`${name[0]}H`), ask(`${name[0]}L`)]);
    this.halves.forEach((pair, i) => this.cells[i].halves.append(pair[0], " · ", pair[1]));
    const rows = REGISTERS.map((name, i) => {
      // IP moves on at every step: no one step made it.
      const head = i < 4 || name === "FLAGS" || name === "IP" ? name : ask(name);
      if (typeof head !== "string") head.textContent = name;
      const row = element("tr", {}, element("th", { scope: "row" }, head), this.cells[i].hex, this.cells[i].dec, this.cells[i].halves);
      this.cells[i].row = row;
      return row;
    });
    const head = element("thead", {}, element("tr", {}, ...["Name", "Hex", "Decimal", "Bytes"].map((text) => element("th", { scope: "col", text }))));
    this.flagCells = FLAGS.map(([name]) => element("li", { class: "steps-flag", "data-flag": name, "data-why": name, tabindex: "0" }));
    this.debugFlags = element("p", { class: "steps-debug-flags" });
    this.node = element(
      "div",
      { class: "steps-panel steps-registers-panel" },
      element("table", { class: "steps-registers" }, this.caption, head, element("tbody", {}, ...rows)),
      element("ul", { class: "steps-flags", "aria-label": "Flags after this step, each named in full on hover and focus; Enter asks where it came from" }, ...this.flagCells),
      this.debugFlags,
      element("p", { class: "steps-legend", text: "* changed by this step" }),
    );
  }

  // Step k of the source shown, against the registers before it.
  show(source, k) {
    setText(this.caption, `Registers ${when(source, k)}`);
    REGISTERS.forEach((name, i) => {
      const value = source.register(k, i);
      const changed = value !== source.register(k - 1, i);
      const cells = this.cells[i];
      cells.set ??= changedMark(cells.hex, " changed");
      const key = value * 2 + (changed ? 1 : 0);
      if (cells.key === key) return;
      cells.key = key;
      cells.set(hex(value), changed);
      setText(cells.dec, String(value));
      if (i < 4) {
        setText(this.halves[i][0], `${name[0]}H ${byteSaid(value >> 8)}`);
        setText(this.halves[i][1], `${name[0]}L ${byteSaid(value & 0xff)}`);
      }
      cells.row.classList.toggle("changed", changed);
    });
    const flags = source.register(k, INDEX.FLAGS);
    const flagsBefore = source.register(k - 1, INDEX.FLAGS);
    const debug = [];
    FLAGS.forEach(([name, bit, full, set, clear], i) => {
      const on = (flags >> bit) & 1;
      const cell = this.flagCells[i];
      const changed = on !== ((flagsBefore >> bit) & 1);
      if (set) debug.push(on ? set : clear);
      const key = on * 2 + (changed ? 1 : 0);
      if (cell.key === key) return;
      cell.key = key;
      cell.set ??= changedMark(cell, "");
      const said = `${full} flag (${name}): ${on ? "set" : "clear"}${set ? `, DEBUG shows ${on ? set : clear}` : ""}${changed ? "; changed by this step" : ""}`;
      cell.set(on ? name : name.toLowerCase(), changed);
      setText(cell.lastChild, `: ${said}`);
      cell.title = said;
      cell.dataset.explain = said;
      cell.classList.toggle("changed", changed);
    });
    setText(this.debugFlags, `As DEBUG shows them: ${debug.join(" ")}`);
  }
}
