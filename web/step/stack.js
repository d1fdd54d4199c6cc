// SPDX-License-Identifier: MIT
// The stack panel: the words from SP up, each said by its kind as the
// source gives it (written by a step, the INT's frame, the caller's,
// pushed inside the BIOS), rows made once and filled each step.
import { INDEX } from "../trace_model.js";
import { changedMark, element, setText } from "./dom.js";
import { count, hex } from "./format.js";
import { when } from "./texts.js";

const STACK_WORDS = 24;

export class StackPanel {
  constructor(trace) {
    this.trace = trace;
    this.title = element("h3", { id: "steps-stack-title" });
    this.list = element("ol", { class: "steps-stack", "aria-labelledby": "steps-stack-title" });
    this.rows = [];
    // It scrolls once the BIOS has pushed more than it shows: the keyboard
    // can scroll it too.
    this.node = element("div", { class: "steps-panel steps-stack-panel", tabindex: "0", role: "group", "aria-labelledby": "steps-stack-title" }, this.title, this.list);
  }

  // Why a word is there, in words, by its kind.
  why(source, word, bp) {
    const { trace } = this;
    switch (word.kind) {
      case "caller":
        return word.address === source.callerSp ? "the program's stack, from its SP before the INT" : "the program's stack";
      case "frame":
        return `${word.name} pushed by the program's INT 10h (step ${count(source.step)})`;
      case "pushed":
        return `pushed by the BIOS: ${source.instruction(word.by).asm}, BIOS step ${count(word.by + 1)}`;
      case "unwritten":
        if (source.callerSp !== undefined) return "below the caller's SP, not written in this call";
        break;
      default:
    }
    let what =
      word.returnsInto >= 0
        ? `return into ${trace.routines[word.returnsInto].name} (${trace.instruction(word.by).asm}, step ${count(word.by)})`
        : word.by
          ? `${trace.instruction(word.by).asm}, step ${count(word.by)}`
          : word.value === null
            ? "not written in this run"
            : "as the program found it";
    const offset = word.address - bp;
    if (Math.abs(offset) <= 32 && bp !== 0) what = `[BP${offset === 0 ? "" : offset > 0 ? `+${offset}` : offset}] ${what}`;
    return what;
  }

  // The words the INT pushes lie below SP once the handler has returned;
  // where the emulated PC answered in place of a handler, no frame was
  // written, and the rows say so.
  frameWhy(word, interrupt) {
    const int = `INT ${hex(interrupt.number, 2)}h`;
    if (interrupt.target) return `${word.name} pushed by this ${int} for its handler, popped by its IRET`;
    if (interrupt.recorded) return `${word.name} that ${int} pushes below SP on a real PC (not written in this run)`;
    return `${word.name} that ${int} pushes below SP (this recording does not keep whether it was written)`;
  }

  show(source, k) {
    const stack = source.stack(k, STACK_WORDS);
    const bp = source.register(k, INDEX.BP);
    const ss = source.register(k, INDEX.SS) * 16;
    const written = new Set(source.writesOf(k).map(([address]) => address));
    const wrote = (address) => written.has(ss + address) || written.has(ss + address + 1);
    const sp = hex(stack.sp);
    if (stack.below !== undefined) {
      setText(this.title, `Stack ${when(source, k)}, from SP (${sp}) up: ${stack.below} bytes below the caller's SP`);
    } else {
      setText(this.title, stack.interrupt ? `Stack ${when(source, k)}, from SP (${sp}) up, and below it the INT's frame` : `Stack ${when(source, k)}, from SP (${sp}) up`);
    }
    const rows = [];
    for (const word of [...(stack.frame ?? [])].reverse()) {
      rows.push(["steps-frame", hex(word.address), hex(word.value), wrote(word.address), this.frameWhy(word, stack.interrupt), ss + word.address]);
    }
    for (const word of stack.words) {
      const changed = wrote(word.address);
      rows.push([changed ? "changed" : "", hex(word.address), word.value === null ? "????" : hex(word.value), changed, this.why(source, word, bp), ss + word.address]);
    }
    if (stack.more) rows.push(["steps-why", "", "", false, `and ${count(stack.more)} more words up to ${hex(stack.top)}`]);
    this.fill(rows);
  }

  fill(rows) {
    if (rows.length === 0) rows.push(["steps-why", "", "", false, "empty"]);
    rows.forEach(([kind, address, value, changed, why, linear], i) => {
      const row = this.row(i);
      // A word asks where its low byte came from.
      if (linear === undefined) row.word.removeAttribute("data-why");
      else row.word.dataset.why = String(linear);
      row.word.hidden = linear === undefined;
      if (row.li.className !== kind) row.li.className = kind;
      setText(row.address, address);
      row.set(value, changed);
      setText(row.why, why);
      // Rows 0 to i-1 are in the list: this one goes after them.
      if (!row.shown) {
        this.list.append(row.li);
        row.shown = true;
      }
    });
    for (let i = rows.length; i < this.rows.length; ++i) {
      const row = this.rows[i];
      if (row.shown) {
        row.li.remove();
        row.shown = false;
      }
    }
  }

  row(i) {
    if (!this.rows[i]) {
      const li = element("li", {});
      const address = element("span", { class: "steps-addr" });
      const word = element("button", { type: "button", class: "steps-word steps-ask", title: "Where did this word's low byte come from?" });
      const why = element("span", { class: "steps-why" });
      li.append(address, word, why);
      this.rows[i] = { li, address, word, set: changedMark(word, " written by this step"), why, shown: false };
    }
    return this.rows[i];
  }
}
