// SPDX-License-Identifier: MIT
// The controls: the buttons and their keys, the slider with its
// breakpoint marks, "Run to" a routine, the lines that say where the run
// is, and the breakpoints themselves.
import { disable, element, setText } from "./dom.js";
import { count } from "./format.js";

const CONTROLS = [
  { id: "first", label: "First", keys: "Home", title: "Go to step 1 (Home)" },
  { id: "back", label: "Back", keys: "ArrowLeft B", title: "Step back (← or B)" },
  { id: "next", label: "Step", keys: "ArrowRight S", title: "Step one instruction (→ or S)" },
  { id: "into", label: "Into", keys: "I", title: "Step into the BIOS's own code of this INT 10h (I)", bios: true },
  { id: "over", label: "Over", keys: "O", title: "Step over a call, or the rest of a rep's repetitions, stopping at a breakpoint (O)" },
  { id: "out", label: "Out", keys: "U", title: "Step out of this routine, or out of the BIOS to its caller, stopping at a breakpoint (U)" },
  { id: "call", label: "Next call", keys: "C", title: "Run to the next BIOS or DOS call, stopping at a breakpoint (C)" },
  { id: "end", label: "End", keys: "End", title: "Run to the end, stopping at a breakpoint (End)" },
];
const KEYS = {
  Home: "first",
  ArrowLeft: "back",
  b: "back",
  ArrowRight: "next",
  s: "next",
  i: "into",
  o: "over",
  u: "out",
  c: "call",
  End: "end",
};

// The controls' keys anywhere inside root, the slider too, so that every
// key means the same everywhere: use(control) runs one.
export function listenKeys(root, use) {
  root.addEventListener("keydown", (event) => {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    // A radio group's arrows pick among its buttons.
    if (event.target.type === "radio" && event.key.startsWith("Arrow")) return;
    const control = KEYS[event.key.length === 1 ? event.key.toLowerCase() : event.key];
    if (!control) return;
    event.preventDefault();
    use(control);
  });
}

// Where a control leads from program step `step`, and whether a
// breakpoint stopped it: { to, note }, to null where it cannot move.
export function destination(trace, breakpoints, control, step) {
  const to = {
    first: () => 1,
    back: () => trace.back(step),
    next: () => trace.next(step),
    over: () => trace.over(step),
    out: () => trace.out(step),
    call: () => trace.nextCall(step),
    end: () => trace.total,
  }[control]();
  if (to === null || ["first", "back", "next"].includes(control)) return { to };
  // Over steps over the call it runs first, whatever marks the call: the
  // instruction next from here is passed over.
  return breakpoints.stopOnTheWay(step, to) ?? { to };
}

// The breakpoints on lines and instructions, and the steps they stop at.
export class Breakpoints {
  constructor(trace) {
    this.trace = trace;
    this.code = new Set();
    this.lines = new Set();
    this.steps = new Uint8Array(trace.total + 1);
  }

  get size() {
    return this.code.size + this.lines.size;
  }

  // Sets or clears one (kind "code" by code index, "line" by
  // "source:line"); returns whether it is now set and how many times it
  // stops in the run, counted on the same pass as every step's mark.
  toggle(kind, key) {
    const { trace } = this;
    const set = kind === "code" ? this.code : this.lines;
    if (set.has(key)) set.delete(key);
    else set.add(key);
    const lineOf = (name) => name.split(":").map(Number);
    const lines = [...this.lines].map(lineOf);
    const [source, line] = kind === "line" ? lineOf(key) : [];
    const mine = (n) => (kind === "line" ? trace.entersLine(n, source, line) : trace.codeIndex(n) === key);
    let times = 0;
    for (let n = 1; n <= trace.total; ++n) {
      const hit = set.has(key) && mine(n);
      times += hit;
      const on = hit || this.code.has(trace.codeIndex(n)) || lines.some(([s, l]) => trace.entersLine(n, s, l));
      this.steps[n] = on ? 1 : 0;
    }
    return { on: set.has(key), times };
  }

  // A run from `from` towards step `to` stops where a breakpoint's
  // instruction runs next, as DEBUG's g and GDB's break stop: on the step
  // before the one that runs it. The instruction next from where the run
  // starts is passed over, so that a run always moves. Null for no stop.
  stopOnTheWay(from, to) {
    const hit = this.trace.firstStep(from + 1, to, (n) => this.steps[n]);
    if (hit === null) return null;
    return { to: hit - 1, note: `Stopped at a breakpoint: step ${count(hit - 1)}; its instruction runs next.` };
  }
}

export class ControlsPanel {
  // use(control) runs a control; slide(step) follows the slider; runTo(hit,
  // what) runs on to a routine's start.
  constructor(trace, breakpoints, { use, slide, runTo }) {
    this.trace = trace;
    this.breakpoints = breakpoints;
    const buttons = element("div", { class: "steps-buttons", role: "group", "aria-label": "Step controls" });
    this.buttons = {};
    for (const { id, label, keys, title, bios } of CONTROLS) {
      if (bios && !trace.biosPart) continue;
      const button = element("button", { type: "button", "data-control": id, title, "aria-keyshortcuts": keys, text: label });
      button.addEventListener("click", () => use(id));
      buttons.append(button);
      this.buttons[id] = button;
    }
    this.slider = element("input", { type: "range", min: "1", max: String(trace.total), value: "1", id: "step-slider", "aria-label": "Step number" });
    this.slider.addEventListener("input", () => slide(Number(this.slider.value)));
    this.marks = element("canvas", { class: "steps-marks", "aria-hidden": "true" });
    this.marksText = element("span", { class: "steps-marks-text" });
    const routines = element("div", { class: "steps-routines", role: "group", "aria-label": "Run to a routine" }, element("span", { text: "Run to:" }));
    trace.routines.forEach((routine) => {
      const entries = trace.code.map((entry, c) => (entry.ip === routine.start ? c : -1)).filter((c) => c >= 0);
      const button = element("button", { type: "button", class: "steps-routine-go", title: `Run to the next time ${routine.name} begins`, text: routine.name });
      button.addEventListener("click", () => runTo((n) => entries.includes(trace.codeIndex(n)), `the start of ${routine.name}`));
      routines.append(button);
    });
    this.now = element("p", { class: "steps-now", id: "step-now", "aria-live": "polite", "aria-atomic": "true" });
    this.time = element("p", { class: "steps-time", id: "step-time" });
    this.note = element("p", { class: "steps-note", role: "status" });
    this.bar = element(
      "div",
      { class: "steps-bar" },
      element("div", { class: "steps-controls" }, buttons, element("div", { class: "steps-slide" }, this.slider, this.marks)),
      this.now,
      this.time,
      this.note,
    );
    this.routines = element("div", { class: "steps-controls" }, routines, this.marksText);
  }

  // A note set again is said again; none is set only once.
  say(note) {
    if (note || this.note.firstChild) this.note.textContent = note;
  }

  // The slider's marks: the steps that run a line or instruction with a
  // breakpoint.
  drawMarks() {
    const { trace, breakpoints } = this;
    const canvas = this.marks;
    const width = Math.max(1, Math.round(canvas.clientWidth * devicePixelRatio));
    canvas.width = width;
    canvas.height = 1;
    const g = canvas.getContext("2d");
    g.clearRect(0, 0, width, 1);
    g.fillStyle = "#a3140b";
    let steps = 0;
    for (let n = 1; n <= trace.total; ++n) {
      if (!breakpoints.steps[n]) continue;
      ++steps;
      const x = trace.total === 1 ? 0 : Math.round(((n - 1) / (trace.total - 1)) * (width - 1));
      g.fillRect(Math.max(0, x - 1), 0, 2, 1);
    }
    const breaks = breakpoints.size;
    this.marksText.textContent =
      breaks === 0
        ? "No breakpoints: F9 on a line or an instruction sets one."
        : `${breaks} breakpoint${breaks === 1 ? "" : "s"}, stopping at ${count(steps)} step${steps === 1 ? "" : "s"} (marked under the slider).`;
  }

  // Which buttons can move from here: names → whether each is off.
  enable(off) {
    for (const [name, value] of Object.entries(off)) if (this.buttons[name]) disable(this.buttons[name], value);
  }

  show({ step, now, time }) {
    this.slider.value = String(step);
    setText(this.now, now);
    setText(this.time, time);
  }
}
