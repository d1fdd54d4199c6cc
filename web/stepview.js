// SPDX-License-Identifier: MIT
// The step view: the recorded run of ALPHAMSG.COM, one instruction at a
// time, beside the C++ line that made it, the registers, the stack and the
// teletype's screen. It draws the recording; it emulates nothing.
import hljs from "./highlight/core.min.js";
import cpp from "./highlight/cpp.min.js";
import x86asm from "./highlight/x86asm.min.js";
import { CP437 } from "./cp437.js";
import { FLAGS, REGISTERS, Trace } from "./trace_model.js";

hljs.registerLanguage("cpp", cpp);
hljs.registerLanguage("x86asm", x86asm);

const hex = (value, digits = 4) => value.toString(16).toUpperCase().padStart(digits, "0");
const count = (n) => n.toLocaleString("en-US");

function element(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (name === "text") node.textContent = value;
    else if (name === "html") node.innerHTML = value;
    else node.setAttribute(name, value);
  }
  node.append(...children);
  return node;
}

// highlight.js colours a whole file; its spans can cross line ends, so each
// line closes what is open at its end and the next one opens it again.
function highlightedLines(text, language) {
  const html = hljs.highlight(text, { language, ignoreIllegals: true }).value;
  const lines = [];
  const open = [];
  let line = "";
  for (const piece of html.split(/(<span[^>]*>|<\/span>|\n)/)) {
    if (piece === "\n") {
      lines.push(line + "</span>".repeat(open.length));
      line = open.join("");
    } else {
      if (piece.startsWith("<span")) open.push(piece);
      else if (piece === "</span>") open.pop();
      line += piece;
    }
  }
  lines.push(line);
  return lines;
}

// Keeps a marked row in sight inside its own scrolling box, never moving
// the page.
function reveal(box, row) {
  const top = row.offsetTop;
  const bottom = top + row.offsetHeight;
  if (top < box.scrollTop || bottom > box.scrollTop + box.clientHeight) {
    box.scrollTop = Math.max(0, top - (box.clientHeight - row.offsetHeight) / 2);
  }
}

function callText(call) {
  const registers = `AX=${hex(call.ax)}h BX=${hex(call.bx)}h CX=${hex(call.cx)}h DX=${hex(call.dx)}h`;
  const name = `INT ${hex(call.int, 2)}h ${registers}`;
  if (call.char !== undefined) {
    const shown = call.char >= 0x20 && call.char < 0x7f ? `“${String.fromCharCode(call.char)}”` : `${hex(call.char, 2)}h`;
    return `${name}: the teletype writes ${shown} at row ${call.row}, column ${call.col}`;
  }
  if (call.ended) return `${name}: DOS ends the program with return code ${call.code}`;
  const service = call.int === 0x10 ? "the BIOS video service" : call.int === 0x21 ? "DOS" : "a service";
  return `${name}: ${service}, function ${hex(call.ax >> 8, 2)}h`;
}

const CONTROLS = [
  { id: "first", label: "First", keys: "Home", title: "Go to step 1 (Home)" },
  { id: "back", label: "Back", keys: "ArrowLeft B", title: "Step back (← or B)" },
  { id: "next", label: "Step", keys: "ArrowRight S", title: "Step one instruction (→ or S)" },
  { id: "over", label: "Over", keys: "O", title: "Step over a call (O)" },
  { id: "out", label: "Out", keys: "U", title: "Step out of this routine (U)" },
  { id: "call", label: "Next call", keys: "C", title: "Run to the next BIOS or DOS call (C)" },
  { id: "end", label: "End", keys: "End", title: "Run to the end (End)" },
];
const KEYS = {
  Home: "first",
  ArrowLeft: "back",
  b: "back",
  ArrowRight: "next",
  s: "next",
  o: "over",
  u: "out",
  c: "call",
  End: "end",
};

class StepView {
  constructor(root, trace) {
    this.root = root;
    this.trace = trace;
    this.step = 0;
    this.build();
  }

  destination(control) {
    const { trace, step } = this;
    switch (control) {
      case "first":
        return 1;
      case "back":
        return trace.back(step);
      case "next":
        return trace.next(step);
      case "over":
        return trace.over(step);
      case "out":
        return trace.out(step);
      case "call":
        return trace.nextCall(step);
      default:
        return trace.total;
    }
  }

  // A control with nowhere to go (Out in the outermost routine) does nothing.
  use(control) {
    const to = this.destination(control);
    if (to !== null) this.go(to);
  }

  build() {
    const { trace } = this;
    const { image } = trace.data;
    const calls = trace.calls.length;
    const about = element("p", {
      class: "steps-about",
      text:
        `Recorded from this page's ${image.file} (${count(image.bytes)} bytes, sha256 ${image.sha256}) ` +
        `on an emulated ${trace.data.cpu} with the ${trace.data.bios} BIOS: ` +
        `${count(trace.total)} instructions, ${count(calls)} BIOS and DOS calls. ` +
        "Keys, with the focus here: ← → step, O over, U out, C next call, Home, End.",
    });

    const buttons = element("div", { class: "steps-buttons", role: "group", "aria-label": "Step controls" });
    this.buttons = {};
    for (const { id, label, keys, title } of CONTROLS) {
      const button = element("button", { type: "button", "data-control": id, title, "aria-keyshortcuts": keys, text: label });
      button.addEventListener("click", () => this.use(id));
      buttons.append(button);
      this.buttons[id] = button;
    }
    this.slider = element("input", {
      type: "range",
      min: "1",
      max: String(trace.total),
      value: "1",
      id: "step-slider",
      "aria-label": "Step number",
    });
    this.slider.addEventListener("input", () => this.go(Number(this.slider.value)));
    this.now = element("p", { class: "steps-now", id: "step-now", "aria-live": "polite", "aria-atomic": "true" });

    // Each source line that made code gets a colour of its own, the same on
    // its instructions.
    const colours = new Map();
    const colourOf = (entry) => {
      const key = `${entry.source}:${entry.line}`;
      if (!colours.has(key)) colours.set(key, `hsl(${Math.round((colours.size * 137.508) % 360)} 75% 88%)`);
      return colours.get(key);
    };

    this.code = trace.code.map((entry) => {
      const row = element("li", { class: "steps-row", style: `--mark: ${colourOf(entry)}` });
      row.append(
        element("span", { class: "steps-addr", text: hex(entry.ip) }),
        element("span", { class: "steps-bytes", text: entry.bytes }),
        element("code", { class: "steps-asm", html: hljs.highlight(entry.asm, { language: "x86asm" }).value }),
      );
      return row;
    });
    const codeList = element("ol", { class: "steps-list" });
    let routine = -1;
    trace.code.forEach((entry, i) => {
      if (entry.routine !== routine) {
        routine = entry.routine;
        codeList.append(element("li", { class: "steps-routine", text: trace.routines[routine].name }));
      }
      codeList.append(this.code[i]);
    });
    this.codeBox = element("div", { class: "steps-scroll", tabindex: "0", "aria-label": "The image's instructions" }, codeList);

    this.sourceLines = trace.sources.map((source, s) => {
      const language = /\.asm$/i.test(source.path) ? "x86asm" : "cpp";
      return highlightedLines(source.lines.join("\n"), language).map((html, i) => {
        const entry = { source: s, line: i + 1 };
        const made = colours.has(`${s}:${i + 1}`);
        const row = element("li", { class: "steps-row", ...(made ? { style: `--mark: ${colourOf(entry)}` } : {}) });
        row.append(element("span", { class: "steps-line", text: String(i + 1) }), element("code", { html }));
        return row;
      });
    });
    this.sourceList = element("ol", { class: "steps-list steps-source" });
    this.sourceBox = element("div", { class: "steps-scroll", tabindex: "0", "aria-label": "The C++ source" }, this.sourceList);
    this.sourceName = element("h3", {});

    this.registerCells = REGISTERS.map((name) => element("td", { "data-register": name }));
    const registerRows = REGISTERS.map((name, i) => element("tr", {}, element("th", { scope: "row", text: name }), this.registerCells[i]));
    this.flagCells = FLAGS.map(([name]) => element("span", { class: "steps-flag", "data-flag": name }));
    const registers = element(
      "div",
      { class: "steps-panel steps-registers-panel" },
      element("h3", { text: "Registers" }),
      element("table", { class: "steps-registers" }, element("tbody", {}, ...registerRows)),
      element("p", { class: "steps-flags", "aria-label": "Flags" }, ...this.flagCells),
    );

    this.stackList = element("ol", { class: "steps-stack", "aria-label": "The stack, from SP up" });
    this.callLine = element("p", { class: "steps-call" });
    this.screenRows = Array.from({ length: trace.data.screen.rows }, () => element("div", { class: "steps-screen-row" }));
    this.screenText = this.screenRows.map(() => null);
    const screen = element("div", { class: "steps-screen", role: "group", "aria-label": "The teletype's screen at this step" }, ...this.screenRows);

    this.root.replaceChildren(
      this.root.querySelector("h2"),
      about,
      element("div", { class: "steps-controls" }, buttons, this.slider),
      this.now,
      element(
        "div",
        { class: "steps-grid" },
        element("div", { class: "steps-panel steps-source-panel" }, this.sourceName, this.sourceBox),
        element("div", { class: "steps-panel steps-code-panel" }, element("h3", { text: "Instructions" }), this.codeBox),
        registers,
        element("div", { class: "steps-panel steps-stack-panel" }, element("h3", { text: "Stack" }), this.stackList),
        element("div", { class: "steps-panel steps-screen-panel" }, element("h3", { text: "Screen" }), this.callLine, screen),
      ),
    );

    this.root.addEventListener("keydown", (event) => {
      if (event.altKey || event.ctrlKey || event.metaKey) return;
      // On the slider too, so that every key means the same everywhere.
      const control = KEYS[event.key.length === 1 ? event.key.toLowerCase() : event.key];
      if (!control) return;
      event.preventDefault();
      this.use(control);
    });
    addEventListener("hashchange", () => this.go(stepInHash() ?? this.step));
  }

  // Draws step n. Only what changed from the step shown is touched.
  go(n) {
    const { trace } = this;
    const step = Math.min(Math.max(1, Math.trunc(n) || 1), trace.total);
    const before = this.step;
    this.step = step;
    const entry = trace.instruction(step);

    if (before) {
      this.code[trace.steps[before - 1].code].classList.remove("now");
      this.sourceLines[trace.instruction(before).source][trace.instruction(before).line - 1].classList.remove("now");
    }
    const row = this.code[trace.steps[step - 1].code];
    row.classList.add("now");
    if (!before || trace.instruction(before).source !== entry.source) {
      this.sourceList.replaceChildren(...this.sourceLines[entry.source]);
    }
    const line = this.sourceLines[entry.source][entry.line - 1];
    line.classList.add("now");
    this.sourceName.textContent = `${trace.sources[entry.source].path}, line ${entry.line}`;

    const width = REGISTERS.length;
    REGISTERS.forEach((name, i) => {
      const value = trace.registers[step * width + i];
      const cell = this.registerCells[i];
      cell.textContent = hex(value);
      cell.classList.toggle("changed", value !== trace.registers[(step - 1) * width + i]);
    });
    const flags = trace.register(step, width - 1);
    const flagsBefore = trace.register(step - 1, width - 1);
    FLAGS.forEach(([name, bit], i) => {
      const on = (flags >> bit) & 1;
      const cell = this.flagCells[i];
      cell.textContent = on ? name : name.toLowerCase();
      cell.title = `${name} ${on ? "set" : "clear"}`;
      cell.classList.toggle("changed", on !== ((flagsBefore >> bit) & 1));
    });

    this.stackList.replaceChildren(
      ...trace.stacks[step].map((word) => {
        const what =
          word.returnsInto >= 0
            ? `return into ${trace.routines[word.returnsInto].name}`
            : word.step
              ? `${trace.code[trace.steps[word.step - 1].code].asm}, step ${count(word.step)}`
              : "";
        return element(
          "li",
          { class: word.step === step ? "changed" : "" },
          element("span", { class: "steps-addr", text: hex(word.address) }),
          element("span", { class: "steps-word", text: word.value === null ? "????" : hex(word.value) }),
          element("span", { class: "steps-why", text: what }),
        );
      }),
    );
    if (trace.stacks[step].length === 0) this.stackList.append(element("li", { class: "steps-why", text: "empty" }));

    const call = trace.call(step);
    this.callLine.textContent = call ? callText(call) : "\u00a0";
    const { cells, cursor } = trace.screen(step);
    cells.forEach((codes, r) => {
      const text = codes.map((c) => CP437[c]).join("");
      const key = r === cursor[0] ? `${text}\n${cursor[1]}` : text;
      if (this.screenText[r] === key) return;
      this.screenText[r] = key;
      if (r === cursor[0]) {
        const at = cursor[1];
        this.screenRows[r].replaceChildren(
          text.slice(0, at),
          element("span", { class: "steps-cursor", text: text[at] ?? " " }),
          text.slice(at + 1),
        );
      } else {
        this.screenRows[r].textContent = text;
      }
    });

    this.slider.value = String(step);
    this.now.textContent =
      `Step ${count(step)} of ${count(trace.total)}: ${entry.asm}, in ${trace.chain(step).join(" > ")}` +
      (call ? `; ${callText(call)}` : "");
    this.buttons.first.disabled = this.buttons.back.disabled = step === 1;
    this.buttons.next.disabled = this.buttons.end.disabled = this.buttons.call.disabled = step === trace.total;
    this.buttons.over.disabled = step === trace.total;
    this.buttons.out.disabled = trace.out(step) === null;
    // A button that has just been disabled drops the focus, and with it the
    // keys: the slider takes it.
    if (document.activeElement?.disabled && this.root.contains(document.activeElement)) this.slider.focus();
    this.root.dataset.step = String(step);
    if (stepInHash() !== step) history.replaceState(null, "", `#step=${step}`);
    reveal(this.codeBox, row);
    reveal(this.sourceBox, line);
  }
}

function stepInHash() {
  const match = /^#step=(\d+)$/.exec(location.hash);
  return match ? Number(match[1]) : null;
}

// Loads the recording into root (the page's step view section).
export async function startStepView(root) {
  const response = await fetch("trace.json");
  if (!response.ok) throw new Error(`trace.json is missing (HTTP ${response.status})`);
  const view = new StepView(root, new Trace(await response.json()));
  view.go(stepInHash() ?? 1);
  return view;
}
