// SPDX-License-Identifier: MIT
// A pick that the arrow keys move over a grid of cells inside a focusable
// box (the dump's bytes, the screen's cells), and Enter or Space asks
// about: a grid of thousands of cells is one stop of the Tab key.

export class Picker {
  // cols: cells a row; valid(i): whether cell i may be picked; show(i,
  // old): draws the pick moved; ask(i): asks where cell i came from.
  constructor(box, { cols, length, valid = () => true, show, ask }) {
    Object.assign(this, { cols, length, valid, show, ask });
    this.at = -1;
    box.addEventListener("keydown", (event) => this.onKey(event));
  }

  pick(i) {
    const old = this.at;
    this.at = i;
    this.show(i, old);
  }

  onKey(event) {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      event.stopPropagation();
      if (this.at < 0) this.pick(this.first());
      this.ask(this.at);
      return;
    }
    const by = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -this.cols, ArrowDown: this.cols }[event.key];
    if (by === undefined) return;
    // The arrows move the pick here, not the run.
    event.preventDefault();
    event.stopPropagation();
    if (this.at < 0) return this.pick(this.first());
    const to = this.at + by;
    if (to >= 0 && to < this.length && this.valid(to)) this.pick(to);
  }

  first() {
    let i = 0;
    while (i < this.length && !this.valid(i)) ++i;
    return i;
  }
}
