// SPDX-License-Identifier: MIT
// The step view: the recorded run of ALPHAMSG.COM, one instruction at a
// time, beside the C++ line that made it, the registers, the stack, the
// memory and the teletype's screen. It draws the recording; it emulates
// nothing. One state says what is shown: the run (from the top, or from
// the last row), a program step, and inside a BIOS call which of its
// steps; show(state) hands each panel its source (the program's run or
// the call) and its step.
import { Provenance, VIDEO, locationText, parseLocation } from "./provenance.js";
import { checkRecording } from "./recording_check.js";
import { BiosCall, ENTRY, INDEX, Trace } from "./trace_model.js";
import { BiosListing, loadBiosPart } from "./step/bios.js";
import { Breakpoints, ControlsPanel, destination, listenKeys } from "./step/controls.js";
import { bringIntoSight, element, givePanelWidths } from "./step/dom.js";
import { ExplainPanel } from "./step/explain.js";
import { count, hex } from "./step/format.js";
import { LinkKeeper, hashOf, readHash, readRun } from "./step/links.js";
import { ListingPanel } from "./step/listing.js";
import { MemoryPanel } from "./step/memory.js";
import { RegistersPanel } from "./step/registers.js";
import { FIRST_RUN, RUNS, RunChoice, readRuns } from "./step/runs.js";
import { ScreenPanel } from "./step/screen.js";
import { StackPanel } from "./step/stack.js";
import { WhyPanel } from "./step/why.js";
import { aboutText, biosAboutText, breakpointSaid, helpText, leftBios, nowText, onlyRunText, runText, timeText } from "./step/texts.js";

export { readHash };

// The controls that may land far from the step shown.
const JUMPS = new Set(["first", "call", "end", "over", "out"]);

// A run's recording, fetched and checked; `other`, a run already shown,
// must be of the same image.
async function loadRun(file, other) {
  const response = await fetch(file);
  if (!response.ok) throw new Error(`${file} is missing (HTTP ${response.status})`);
  const data = await response.json();
  checkRecording(data, file);
  if (other && data.image?.sha256 !== other.data.image.sha256) throw new Error(`${file} is the run of another image than ${other.file}'s`);
  return new Trace(data, file);
}

class StepView {
  // files: the runs the site carries (name -> file); `trace`, run `run`'s
  // recording, shown first.
  constructor(root, files, run, trace) {
    this.root = root;
    this.files = files;
    // Each run loaded: its recording, breakpoints and BIOS part.
    this.runs = new Map();
    this.choice = new RunChoice(files, (name) => this.chooseRun(name));
    this.head = element("div", { class: "steps-head" }, root.querySelector("h2"), this.choice.node);
    // What is shown: step 0 before the first is drawn; bios null outside
    // a call, else the BIOS step of this.call, the call entered, or ENTRY,
    // the handler's entry before its first step.
    this.state = { run, step: 0, bios: null };
    this.call = null;
    // The location asked about, and the state it was asked at: its link
    // holds while that state is shown.
    this.asked = null;
    const askedHere = () => {
      const { asked, state } = this;
      return asked && asked.run === state.run && asked.step === state.step && asked.bios === state.bios ? asked.why : null;
    };
    this.links = new LinkKeeper(() => ({ ...this.state, why: askedHere() }), FIRST_RUN);
    this.listen();
    this.useRun(run, trace);
  }

  // Listened to once, whichever run is shown.
  listen() {
    const { root } = this;
    listenKeys(root, (control) => this.use(control));
    this.listenAsks(root);
    // Hover and focus explain what is under them; otherwise the step's own
    // instruction is explained.
    ExplainPanel.listen(root, () => this.explain, () => {
      if (this.state.step) this.explain.show(...this.source());
    });
    addEventListener("hashchange", () => this.follow(location.hash));
    addEventListener("resize", () => this.controls.drawMarks());
  }

  // Makes run `name`, whose recording is `trace`, the one shown: its
  // panels built afresh, at no step yet.
  useRun(name, trace) {
    if (!this.runs.has(name)) this.runs.set(name, { trace, breakpoints: new Breakpoints(trace), biosPart: null, biosLoaded: false });
    this.run = this.runs.get(name);
    this.trace = trace;
    this.breakpoints = this.run.breakpoints;
    this.intoAsked = null;
    this.call = null;
    this.biosListing = null;
    this.asked = null;
    this.state = { run: name, step: 0, bios: null };
    this.root.dataset.run = name;
    // What the run differs in is said where another is shown: the run
    // from the top keeps the view's height as it was.
    const offered = Object.keys(this.choice.radios).length > 1;
    this.choice.show(name, !offered ? onlyRunText(trace) : name === FIRST_RUN ? "" : runText(trace));
    this.build();
  }

  // Loads run `name` where it has not loaded and makes it the one shown.
  // Gives the step shown before, as the learner may have stepped while it
  // loaded; null where it could not load (said why) or another choice
  // came meanwhile.
  async switchRun(name) {
    const asked = {};
    this.runAsked = asked;
    if (name === this.state.run) return this.state.step;
    let trace = this.runs.get(name)?.trace;
    if (!trace) {
      this.say(`Loading the run ${RUNS[name]}…`);
      try {
        trace = await loadRun(this.files[name], this.trace);
      } catch (error) {
        if (this.runAsked === asked) {
          this.say(`The run ${RUNS[name]} could not load: ${error.message}`);
          this.choice.show(this.state.run);
        }
        return null;
      }
    }
    if (this.runAsked !== asked) return null;
    const { step } = this.state;
    this.useRun(name, trace);
    return step;
  }

  // The learner's choice of a run: the same step number in it, where it
  // has one.
  async chooseRun(name) {
    const step = await this.switchRun(name);
    if (step === null) return;
    const { total } = this.trace;
    const kept = step > total ? `it has ${count(total)} steps, not ${count(step)}: showing the last` : `step ${count(step)}, as before`;
    this.go(Math.min(step, total), `The run ${RUNS[name]}: ${kept}.`);
  }

  // The BIOS call entered, for tests, the benchmark and a visitor's console.
  get bios() {
    return this.call;
  }

  build() {
    const { trace, root, head } = this;
    const runTo = (hit, what) => this.runTo(hit, what);
    this.controls = new ControlsPanel(trace, this.breakpoints, {
      use: (control) => this.use(control),
      slide: (to) => this.go(to, this.call ? leftBios(to) : ""),
      runTo,
    });
    const focusFallback = this.controls.slider;
    this.listing = new ListingPanel(trace, { runTo, toggle: (...args) => this.toggleBreak(...args), focusFallback });
    this.registers = new RegistersPanel();
    this.stack = new StackPanel(trace);
    const ask = (location) => this.ask(location);
    this.memory = new MemoryPanel(trace, { ask });
    this.screen = new ScreenPanel(trace, { ask: (row, col) => ask(VIDEO + row * 160 + col * 2) });
    this.provenance = new Provenance(trace, async () => (await this.loadBios()).data);
    this.why = new WhyPanel(trace, this.provenance, { go: (state) => this.visit(state), again: ask });
    this.explain = new ExplainPanel(trace);
    // The controls first, with a line of help; the rest of what the view
    // says of itself under "Keys".
    const keys = element(
      "details",
      { class: "steps-keys" },
      element("summary", { text: "Keys" }),
      element("p", { class: "steps-about", text: aboutText(trace) }),
      element("p", { class: "steps-about steps-bios-about", text: biosAboutText(trace) }),
    );
    // The head stays, so that the run's choice keeps the focus.
    if (head.parentNode !== root) root.prepend(head);
    for (const child of [...root.children]) if (child !== head) child.remove();
    root.append(
      this.controls.bar,
      element("div", { class: "steps-help" }, element("span", { text: helpText(trace) }), keys),
      this.controls.routines,
      element(
        "div",
        { class: "steps-grid" },
        this.listing.sourceNode,
        this.listing.codeNode,
        this.registers.node,
        this.explain.node,
        this.stack.node,
        this.memory.node,
        this.screen.node,
        this.why.node,
      ),
    );
    // The dump and the screen scale their type to their panel's width.
    givePanelWidths([this.memory.node, this.screen.node]);
    this.controls.drawMarks();
  }

  // A click, or Enter or Space, on a register, a flag, a stack word or a
  // dump byte asks where its value came from.
  listenAsks(root) {
    const asked = (event) => event.target.closest?.("[data-why]");
    root.addEventListener("click", (event) => {
      const on = asked(event);
      if (on && !this.why.node.contains(on)) this.ask(readLocation(on.dataset.why));
    });
    root.addEventListener("keydown", (event) => {
      const on = asked(event);
      if (!on || on.tagName === "BUTTON" || (event.key !== "Enter" && event.key !== " ")) return;
      event.preventDefault();
      this.ask(readLocation(on.dataset.why));
    });
  }

  // Asks where a location's value at the state shown came from.
  ask(location) {
    this.asked = { ...this.state, why: locationText(location, this.trace.register(0, INDEX.CS)) };
    this.links.later();
    // A BIOS part that cannot load stops the chain, and says why.
    return this.why.ask(location, this.state).catch((error) => this.say(`Where it came from could not be followed: ${error.message}`));
  }

  // Shows a state a chain's link names, inside the BIOS too; resolves
  // once it is shown.
  async visit({ step, bios }) {
    if (bios === null) return this.go(step);
    if (!this.call || this.state.step !== step) {
      this.go(step);
      await this.into();
    }
    if (this.call && this.state.step === step) this.show({ step, bios });
  }

  // The source shown and its step.
  source(state = this.state) {
    return state.bios === null ? [this.trace, state.step] : [this.call, state.bios];
  }

  say(note) {
    this.controls.say(note);
  }

  // The rows marked "ran" in the window, below the controls; at the
  // handler's entry, where none has run, those marked "next".
  bringMarkedIntoSight() {
    const ran = this.root.querySelectorAll('[aria-current="step"]');
    bringIntoSight(ran.length ? ran : this.root.querySelectorAll(".steps-row.next"), this.controls.bar);
  }

  // A control with nowhere to go (Out in the outermost routine) stays and
  // says why.
  use(control) {
    if (control === "into") {
      this.into();
      return;
    }
    if (this.call && this.useInBios(control)) return;
    const left = Boolean(this.call);
    const { to, note } = destination(this.trace, this.breakpoints, control, this.state.step);
    if (to !== null) {
      this.go(to, note || (left ? leftBios(to) : ""));
      if (JUMPS.has(control)) this.bringMarkedIntoSight();
    } else if (control === "out") {
      // The routine running now: after a ret, the one it returned into.
      const { trace } = this;
      const { step } = this.state;
      const now = step < trace.total ? trace.routines[trace.instruction(step + 1).routine].name : trace.chain(step).at(-1);
      this.say(`Out: ${now} is the outermost routine, so no call is open to return from.`);
    }
  }

  // Step, Back and Over move within the BIOS's steps of the call, and Out
  // goes to its INT's step; the rest step the program's steps. Returns
  // whether the control was used here.
  useInBios(control) {
    const { call } = this;
    const { step, bios: k } = this.state;
    if (control === "next" && k + 1 < call.length) return this.show({ step, bios: k + 1 });
    if (control === "back") {
      if (k > ENTRY) return this.show({ step, bios: k - 1 });
      this.say("This is the handler's entry, before the call's first BIOS step: U goes back to the program's INT.");
      return true;
    }
    // Out stops where the call's IRET has returned, as Out of a routine
    // stops on its ret: the INT's own step, done; Step runs on from there.
    if (control === "out") {
      this.go(step, `Out of the BIOS: its IRET has returned, so step ${count(step)}'s INT ${hex(0x10, 2)}h is done, and the program's next instruction runs next.`);
      return true;
    }
    // Over steps over a call or INT inside the BIOS, by its SP.
    const over = control === "over" ? call.over(k) : null;
    if (over !== null) return this.show({ step, bios: over }, over > k + 1 ? `Over: the BIOS's ${call.instruction(k + 1).asm} ran and returned, BIOS step ${count(over + 1)}.` : "");
    if (control === "next" || control === "over") {
      this.go(this.trace.next(step), "The BIOS returned with IRET: back in the program.");
      return true;
    }
    return false;
  }

  // Runs on until the next step that hit(step) picks runs next, or a
  // breakpoint's instruction does on the way.
  runTo(hit, what) {
    const { step } = this.state;
    const to = this.trace.firstStep(step + 1, this.trace.total, hit);
    if (to === null) return this.say(`${what} does not run after step ${count(step + 1)}.`);
    const stop = this.breakpoints.stopOnTheWay(step, to - 1);
    if (stop) this.go(stop.to, stop.note);
    else this.go(to - 1, `Ran to ${what}: it runs next, at step ${count(to)}.`);
    this.bringMarkedIntoSight();
  }

  toggleBreak(kind, key, button, what) {
    const { on, times } = this.breakpoints.toggle(kind, key);
    button.setAttribute("aria-pressed", String(on));
    button.closest("li").classList.toggle("break", on);
    this.controls.drawMarks();
    // Said as well as shown: the focus stays on the row, whose name is its
    // text, so the note is what a screen reader hears.
    this.say(breakpointSaid(what, kind, on, times));
  }

  // Follows a link's #step=N (and &bios=K), after run=NAME& for a run
  // other than the first: the view comes into sight with the focus, so its
  // keys work at once.
  async follow(hash, first = false) {
    const link = readRun(hash, this.files, FIRST_RUN, RUNS);
    const switched = link.run !== this.state.run;
    if (switched && (await this.switchRun(link.run)) === null) return;
    const { trace } = this;
    const { run } = this.state;
    // A link that names a run and no step opens its first.
    const asked = readHash(link.hash, trace.total) ?? (link.named ? { step: 1, bios: null, why: null, note: "" } : null);
    if (!asked) {
      if (first) this.go(1);
      return;
    }
    // A link into the call already entered moves inside it; any other
    // leaves the BIOS for its step.
    const inCall = this.call && this.state.step === asked.step && asked.bios !== null;
    if (!inCall && (first || switched || this.call || asked.step !== this.state.step)) this.go(asked.step);
    this.say([link.note, asked.note].filter(Boolean).join(" "));
    this.root.scrollIntoView({ block: "start" });
    this.controls.slider.focus({ preventScroll: true });
    let normal = hashOf({ run, step: asked.step, bios: null }, FIRST_RUN);
    if (asked.bios !== null) {
      if (!trace.entersBios(asked.step)) {
        this.say(`Step ${count(asked.step)} makes no call the BIOS's steps were recorded for, so it has no BIOS step ${count(asked.bios)}: showing step ${count(asked.step)}.`);
      } else {
        if (!this.call) await this.into();
        // A step taken while the BIOS's part loaded wins over the link.
        if (!this.call || this.state.step !== asked.step) return;
        const k = Math.min(asked.bios, this.call.length) - 1;
        this.show({ step: asked.step, bios: k }, asked.bios > this.call.length ? `This call has ${count(this.call.length)} BIOS steps, not ${count(asked.bios)}: showing the last.` : "");
        normal = hashOf({ run, step: asked.step, bios: k }, FIRST_RUN);
      }
    }
    this.bringMarkedIntoSight();
    // The question a link asks comes into sight after its step.
    if (asked.why !== null) {
      const { location: at, error } = parseLocation(asked.why);
      if (error) this.say(`“why=${asked.why}”: ${error}.`);
      else {
        await this.ask(at);
        normal += `&why=${this.asked.why}`;
      }
    }
    if (location.hash !== normal) history.replaceState(null, "", normal);
  }

  // Shows program step n, outside any call.
  go(n, note = "") {
    this.intoAsked = null;
    this.leaveBios();
    const step = Math.min(Math.max(1, Math.trunc(n) || 1), this.trace.total);
    return this.show({ step, bios: null }, note);
  }

  // Draws a state of the run shown; only what changed from the state
  // shown is touched.
  show({ step, bios }, note = "") {
    const before = this.state.step;
    const state = { run: this.state.run, step, bios };
    this.state = state;
    this.say(note);
    const [source, k] = this.source(state);
    const inside = state.bios !== null;
    if (inside) this.listing.setSourceName(this.biosListing.show(source, k));
    else this.listing.show(step);
    this.registers.show(source, k);
    this.stack.show(source, k);
    this.memory.show(source, k);
    this.screen.show(source, k, step);
    this.explain.show(source, k);
    this.controls.show({ step, now: nowText(this.trace, this.call, state), time: timeText(this.trace, source.cyclesAt(k), inside ? `, up to ${source.isEntry(k) ? "the handler's entry" : "this BIOS step"}` : "") });
    const end = step === this.trace.total;
    this.controls.enable(
      inside
        ? { back: k === ENTRY, first: false, next: false, out: false, into: true }
        : { first: step === 1, back: step === 1, next: end, end, call: end, over: end, out: this.trace.out(step) === null, into: this.intoFrom(step) === null },
    );
    // A button that has just been disabled drops the focus, and with it the
    // keys: the slider takes it.
    if (document.activeElement?.disabled && this.root.contains(document.activeElement)) this.controls.slider.focus();
    this.root.dataset.step = String(step);
    if (inside) this.root.dataset.bios = String(k);
    else delete this.root.dataset.bios;
    // A page opened without a link keeps its address until the learner
    // moves or picks a run, so a reload still opens on the PC.
    if (inside || before || location.hash || state.run !== FIRST_RUN) this.links.later();
    if (inside) this.biosListing.revealMarked(this.listing.codeBox);
    else this.listing.revealMarked();
    return true;
  }

  // Into: the BIOS's part loads the first time, checked against the
  // program's part.
  loadBios() {
    const { run } = this;
    run.biosPart ??= loadBiosPart(this.trace);
    run.biosPart.catch(() => {
      run.biosPart = null;
    });
    return run.biosPart;
  }

  // The program step whose call Into enters from step n: its own, or the
  // INT that runs next, where DEBUG's t and GDB's stepi enter it; null.
  intoFrom(n) {
    const { trace } = this;
    if (trace.entersBios(n)) return n;
    return n < trace.total && trace.entersBios(n + 1) ? n + 1 : null;
  }

  async into() {
    const { trace } = this;
    const from = this.state.step;
    const step = this.intoFrom(from);
    if (this.call || step === null) {
      if (!this.call) this.say(trace.biosPart ? "Into steps into the BIOS at an INT 10h step, or at the step before one." : "No BIOS part in this recording: nothing to step into.");
      return;
    }
    // Any step taken while the part loads cancels this Into: coming back
    // to the same step does not step in unasked.
    const asked = {};
    this.intoAsked = asked;
    if (!this.run.biosLoaded) this.say("Loading the BIOS's steps…");
    let part;
    try {
      part = await this.loadBios();
    } catch (error) {
      if (this.intoAsked === asked) this.say(`The BIOS's steps could not load: ${error.message}`);
      return;
    }
    this.run.biosLoaded = true;
    if (this.intoAsked !== asked || this.state.step !== from || this.call) return;
    // A part that passed its checks and still cannot be shown is said,
    // the program's step shown again: no Into is left waiting.
    try {
      if (!this.biosListing) {
        this.biosListing = new BiosListing(part.data, { focusFallback: this.controls.slider });
        this.listing.host(this.biosListing.sourceBox, this.biosListing.codeList);
      }
      this.call = new BiosCall(trace, part.data, step);
      // The program's marks go while the BIOS's code is shown.
      this.listing.clearMarks();
      this.listing.showSourceBox(this.biosListing.sourceBox);
      this.listing.showCodeList(this.biosListing.codeList, "The BIOS's instructions (in the order they first ran)");
      const at = `${hex(this.call.register(ENTRY, INDEX.CS))}:${hex(this.call.register(ENTRY, INDEX.IP))}`;
      this.show({ step, bios: ENTRY }, `Into the BIOS: INT 10h at step ${count(step)} enters it at ${at} (its part checked by ${part.checked}).`);
    } catch (error) {
      this.go(step, `The BIOS's steps could not be shown: ${error.message}`);
    }
  }

  leaveBios() {
    if (!this.call) return;
    this.call = null;
    this.biosListing.clearMarks();
    this.listing.showProgram(this.state.step);
    // Every panel is drawn afresh by the program's step that follows.
    this.memory.forget();
    this.screen.forget();
  }
}

// A data-why attribute's location: a name, or a linear address.
const readLocation = (text) => (/^\d+$/.test(text) ? Number(text) : text);

// Loads the recording of the run the link names, the run from the top
// where it names none, into root (the page's step view section).
export async function startStepView(root) {
  const files = readRuns(document);
  const { run } = readRun(location.hash, files, FIRST_RUN, RUNS);
  const view = new StepView(root, files, run, await loadRun(files[run]));
  // Ready once it shows what the link names, a BIOS step too.
  await view.follow(location.hash, true);
  return view;
}
