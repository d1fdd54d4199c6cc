// SPDX-License-Identifier: MIT
// The "what this step did" panel: the step's instruction explained, with
// what an INT did and what an OUT sent; hover and focus explain what is
// under them instead.
import { ENTRY, INDEX, flow, portWrite, stepFacts } from "../trace_model.js";
import { element, setText } from "./dom.js";
import { cyclesSentence, explainMnemonic, explainService } from "./texts.js";
import { count, hex, placeIn } from "./format.js";

// The CGA's ports the BIOS's video code sends to.
const PORTS = { 0x3d4: "the CGA's CRTC index register", 0x3d5: "the CGA's CRTC data register", 0x3d8: "the CGA's mode register", 0x3d9: "the CGA's colour register" };

// The flows that leave for somewhere else than the next instruction
// whatever the flags; a conditional jump not taken runs on.
const LEAVES = new Set(["call", "jmp", "ret", "int", "iret"]);

// The three words an INT pushes, each with its place.
const pushes = ([flags, cs, ip]) => `FLAGS ${hex(flags[1])}h at SS:${hex(flags[0])}, CS ${hex(cs[1])}h at SS:${hex(cs[0])} and IP ${hex(ip[1])}h at SS:${hex(ip[0])}`;

export class ExplainPanel {
  constructor(trace) {
    this.trace = trace;
    this.title = element("h3", { text: "What it does" });
    this.text = element("p", { class: "steps-explain", id: "steps-explain" });
    this.node = element("div", { class: "steps-panel steps-explain-panel" }, this.title, this.text);
  }

  // Hover and focus inside root explain what is under them; leaving it
  // explains the step again, by `again`.
  listen(root, again) {
    const explainFrom = (event) => {
      const target = event.target.closest?.("[data-explain]");
      if (target && root.contains(target)) {
        this.title.textContent = "What it does";
        this.text.textContent = target.dataset.explain;
      }
    };
    root.addEventListener("mouseover", explainFrom);
    root.addEventListener("focusin", explainFrom);
    root.addEventListener("mouseleave", again);
    root.addEventListener("focusout", (event) => {
      if (!event.relatedTarget?.closest?.("[data-explain]")) again();
    });
  }

  show(source, k) {
    if (source.isEntry(k)) {
      setText(this.title, "What the INT did to enter the handler");
      setText(this.text, this.entry(source).join(" "));
      return;
    }
    const facts = stepFacts(source, k);
    const sentences = source.callerSp !== undefined ? this.biosStep(source, k, facts) : this.programStep(source, k);
    sentences.splice(1, 0, ...this.factSentences(source, k, facts));
    sentences.push(cyclesSentence(source, k));
    setText(this.title, `What this ${source.noun} did`);
    setText(this.text, sentences.filter(Boolean).join(" "));
  }

  // Whether a conditional jump jumped, and where each memory operand was.
  factSentences(source, k, { taken, ea }) {
    const sentences = [];
    if (taken === true) sentences.push(`This step: the condition held, so the jump was taken, to ${hex(source.register(k, INDEX.IP))}.`);
    if (taken === false) sentences.push("This step: the condition did not hold, so the jump was not taken: the instruction after it runs next.");
    if (ea) {
      const said = ea.map(([address, bytes]) => `${placeIn(source, k, address)} (linear address ${hex(address, 5)}h, ${count(bytes)} byte${bytes === 1 ? "" : "s"})`);
      sentences.push(`Its memory operand${ea.length === 1 ? "" : "s"} as it ran: ${said.join(", ")}.`);
    }
    return sentences;
  }

  biosStep(bios, k, facts) {
    const sentences = [explainMnemonic(bios.instruction(k))];
    // The values an OUT sends: the registers as the step ran.
    const out = portWrite(bios, k, facts.port ?? undefined);
    if (out) {
      const value = out.word ? hex(out.value) : hex(out.value, 2);
      const name = PORTS[out.port];
      const held = out.fromDx ? `the values in ${out.word ? "AX" : "AL"} and DX` : `the value in ${out.word ? "AX" : "AL"}`;
      sentences.push(`This step sent ${value}h to port ${hex(out.port, 3)}h${name ? `, ${name}` : ""} (${held} as it ran; the recording keeps no port I/O of its own).`);
    }
    if (bios.depth[k] > 1) sentences.push(`This step runs inside an INT the BIOS made itself (depth ${bios.depth[k]}).`);
    return sentences;
  }

  // The handler's entry: what the program's INT did before the BIOS's
  // first instruction, and the state it left.
  entry(bios) {
    const { trace, step } = bios;
    const interrupt = trace.interrupt(step);
    const at = (i) => hex(bios.register(ENTRY, i));
    const cleared = (bios.register(ENTRY, INDEX.FLAGS) & 0x300) === 0 ? " (IF and TF clear)" : "";
    return [
      `The handler's entry, before the BIOS's first instruction: the INT at step ${count(step)} read the vector at 0000:${hex(interrupt.vector)} and pushed ${pushes(interrupt.frame)};`,
      `the INT entered the handler with FLAGS ${at(INDEX.FLAGS)}h${cleared}, SP ${at(INDEX.SP)}h at the frame it pushed, and CS:IP ${at(INDEX.CS)}:${at(INDEX.IP)}, its vector's target.`,
      explainService(interrupt.number, trace.register(step - 1, INDEX.AX) >> 8),
    ];
  }

  programStep(trace, step) {
    const entry = trace.instruction(step);
    const sentences = [explainMnemonic(entry)];
    const interrupt = trace.interrupt(step);
    if (interrupt) sentences.push(...this.interruptSentences(trace, step, interrupt));
    // A routine that ends where the next begins runs into it: no call is
    // made, so the next one's ret returns from the call open here, where
    // one is (the entry, which nothing called, falls into START).
    const next = step < trace.total ? trace.instruction(step + 1) : null;
    if (next && next.routine !== entry.routine && next.ip === trace.routines[next.routine].start && !LEAVES.has(flow(entry))) {
      const from = trace.routines[entry.routine].name;
      const into = trace.routines[next.routine].name;
      sentences.push(`${from} falls into ${into}, which begins right after it, without a call` + (trace.inCall(step) ? `: ${into}'s ret returns to ${from}'s caller.` : "."));
    }
    return sentences;
  }

  interruptSentences(trace, step, interrupt) {
    const sentences = [];
    const ah = trace.register(step - 1, 0) >> 8;
    const [, , ip] = interrupt.frame;
    const said = pushes(interrupt.frame);
    const ended = trace.call(step)?.ended;
    if (interrupt.target) {
      sentences.push(
        `This step: the CPU read the vector at 0000:${hex(interrupt.vector)}, ${hex(interrupt.target[0])}:${hex(interrupt.target[1])}; ` +
          `pushed ${said}; cleared IF and TF and jumped there.`,
      );
    } else if (!interrupt.recorded) {
      // An older recording keeps no INT of its own: what the CPU pushes
      // follows from the registers, but not what the vector held.
      sentences.push(
        `The CPU reads the vector at 0000:${hex(interrupt.vector)}, pushes ${said}, clears IF and TF and jumps to the handler there. ` +
          "This recording, of an older format, keeps neither the vector's value nor the words pushed: those named here follow from the registers before the step.",
      );
    } else {
      // The emulated PC's own BIOS and DOS answer in place of a handler:
      // say what a real PC does, and that this run did not.
      sentences.push(
        `On a real PC the CPU reads the vector at 0000:${hex(interrupt.vector)}, pushes ${said}, clears IF and TF and jumps to the handler. ` +
          `Here that vector holds 0000:0000: the emulated PC's own ${interrupt.number === 0x10 ? "BIOS" : "DOS"} answers the call itself and pushes nothing` +
          (ended ? "." : `, and the next step starts at IP ${hex(ip[1])}h with SP as an IRET leaves it.`),
      );
    }
    sentences.push(explainService(interrupt.number, ah));
    if (ended) {
      sentences.push(`DOS did not return: IP shows where the call would have returned (${hex(ip[1])}h), which never runs.`);
    } else if (interrupt.target) {
      sentences.push("The handler returned with IRET, which popped IP, CS and FLAGS: the registers show the state after its return.");
    }
    return sentences;
  }
}
