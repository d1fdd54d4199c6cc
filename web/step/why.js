// SPDX-License-Identifier: MIT
// The "where did it come from?" panel: for a location asked at a state,
// the chain of steps its value passed through, back to where it began
// (a constant in an instruction, a byte of the image, a port, or what
// stood before the first step), each a link to its step; and the
// location's previous write, next read and next write beside it. It only
// follows the recording's links (web/provenance.js).
import { VIDEO, accessesAround, digitsOf, locationText, valueIn } from "../provenance.js";
import { ENTRY, INDEX } from "../trace_model.js";
import { element, escapeHtml, setText } from "./dom.js";
import { charOf, count, hex, programAddress } from "./format.js";

// Nodes drawn at once; the rest on asking, since a cursor's chain at the
// end of the run passes through every teletype call.
const SHOWN_NODES = 40;
const ORDINALS = ["first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth", "ninth", "tenth"];
const STARTS = {
  loader: "set before the first step by DOS's loader",
  bios: "set before the first step by the BIOS's own set-up",
};

const fileOf = (path) => path.split("/").at(-1);

export class WhyPanel {
  // provenance: the question's model; go(state): shows a state and
  // resolves once it is shown (inside the BIOS too); again(location): asks
  // anew at the state shown.
  constructor(trace, provenance, { go, again }) {
    this.trace = trace;
    this.provenance = provenance;
    this.go = go;
    this.again = again;
    this.segment = trace.register(0, INDEX.CS);
    this.title = element("h3", { id: "steps-why-title", tabindex: "-1", text: "Where did it come from?" });
    this.question = element("p", { class: "steps-why-question", text: "Click, or press Enter on, a register, a flag, a stack word, a byte of the dump or a cell of the screen: its value's way back through the run shows here." });
    this.access = element("div", { class: "steps-why-access", role: "group", "aria-label": "The location's other accesses" });
    this.chainList = element("ol", { class: "steps-why-chain", "aria-label": "Where the value came from, the latest step first" });
    this.more = element("p", {});
    this.node = element("section", { class: "steps-panel steps-why-panel", "aria-labelledby": "steps-why-title" }, this.title, this.question, this.access, this.chainList, this.more);
    this.node.addEventListener("click", (event) => this.onClick(event));
  }

  // A location in words: its address, and a screen cell's row and column.
  placeText(location) {
    if (typeof location === "string") return location;
    const address = programAddress(location, this.segment);
    const cell = location - VIDEO;
    if (cell < 0 || cell >= 4000) return address;
    return `${address} (the screen's row ${cell / 160 | 0}, column ${(cell >> 1) % 80}, its ${cell & 1 ? "attribute" : "character"})`;
  }

  valueText(location, value) {
    if (value === null || value === undefined) return `${this.placeText(location)} (its value not known)`;
    if (digitsOf(location) === 1) return `${location} = ${value} (${value ? "set" : "clear"})`;
    const digits = digitsOf(location);
    const char = digits === 2 ? charOf(value) : "";
    return `${this.placeText(location)} = ${hex(value, digits)}h${char ? ` ${char}` : ""}`;
  }

  // A writer as a link's text and its state: a program step, or a BIOS
  // step inside the call of its program step.
  writerState(writer, first = true) {
    if (writer.entry) return { state: { step: writer.step, bios: null }, text: `${first ? "The" : "the"} INT's entry into the BIOS at step ${count(writer.step)}` };
    if (writer.k === null) return { state: { step: writer.step, bios: null }, text: `${first ? "Step" : "step"} ${count(writer.step)}` };
    const call = this.provenance.call(writer.step);
    const k = writer.k - call.first;
    return { state: { step: writer.step, bios: k }, text: `BIOS step ${count(k + 1)} of step ${count(writer.step)}'s INT 10h` };
  }

  // Where a byte of the image lies: a text's byte with its source line, or
  // an instruction's.
  imageByte(address) {
    const { trace } = this;
    const offset = address - this.segment * 16;
    const item = trace.dataItems.find((it) => offset >= it.start && offset < it.end);
    if (item) {
      const i = offset - item.start;
      const which = offset === item.end - 1 ? "zero byte" : `${ORDINALS[i] ?? `${i + 1}th`} byte`;
      const source = trace.sources[item.source];
      return `a byte of the image: ${item.name}'s ${which}${source ? `, ${fileOf(source.path)}${item.line ? ` line ${item.line}` : ""}` : ""}`;
    }
    const entry = trace.code.find((c) => offset >= c.ip && offset < c.ip + c.bytes.length / 2);
    return entry ? `a byte of the image, of the instruction ${entry.asm} at ${programAddress(address, this.segment)}` : "a byte of the image";
  }

  startText(start, location) {
    return start === "image" ? this.imageByte(location) : STARTS[start];
  }

  // The instruction, CS:IP and source line of a writer's step.
  stepHtml(writer) {
    const [source, k] = this.provenance.placeOf(writer);
    const entry = source.instruction(k);
    const cs = writer.k === null ? this.segment : entry.cs;
    const file = writer.k === null ? this.trace.sources[entry.source] : source.part.sources[entry.source];
    const line = file ? `, ${fileOf(file.path)} line ${entry.line}` : "";
    return `<code>${escapeHtml(entry.asm)}</code> at ${hex(cs)}:${hex(entry.ip)}${escapeHtml(line)}`;
  }

  // first: the link begins its line.
  linkHtml(writer, first = true) {
    const { state, text } = this.writerState(writer, first);
    return `<button type="button" class="steps-why-go" data-step="${state.step}" data-bios="${state.bios ?? ""}">${text}</button>`;
  }

  inputHtml(input) {
    if (input.kind === "constant") return escapeHtml(`a constant in the instruction: ${hex(input.value, input.value > 0xff ? 4 : 2)}h`);
    if (input.kind === "port") return escapeHtml(`read from port ${hex(input.port, input.port > 0xff ? 3 : 2)}h`);
    const value = escapeHtml(this.valueText(input.location, input.value));
    if (input.writer.start) return `${value}, ${escapeHtml(this.startText(input.writer.start, input.location))}`;
    return `${value}, as ${this.linkHtml(input.writer, false)} left it`;
  }

  // One node of the chain: its step's link, instruction and value, and
  // everything it was made from, hidden until asked.
  nodeHtml(node, i) {
    const { writer } = node;
    if (node.missing) return `<li>${escapeHtml(`${this.valueText(node.location, null)}: the BIOS's steps could not load, so the chain stops here.`)}</li>`;
    if (writer.start) return `<li class="steps-why-end">${escapeHtml(`${this.valueText(node.location, node.value)}: ${this.startText(writer.start, node.location)}.`)}</li>`;
    let html = `<li>${this.linkHtml(writer)} ${this.stepHtml(writer)}: wrote ${escapeHtml(this.valueText(node.location, node.value))}`;
    if (!node.derivation) return `${html}. The recording keeps nothing of what it was made from.</li>`;
    if (writer.k === null && this.trace.interrupt(writer.step) && !this.trace.entersBios(writer.step) && typeof node.location === "number") {
      html += escapeHtml(". No PC code runs in a call on the model BIOS: the INT step itself wrote it");
    }
    // What it was made from, the value's own way on first; a value kept
    // in its place (SI of dec si, a byte the BIOS left) goes unsaid.
    const { value } = node.derivation;
    const said = node.main >= 0 ? [value[node.main], ...value.filter((_, i) => i !== node.main)] : value;
    const kept = said.length === 1 && said[0].location === node.location;
    if (said.length && !kept) html += `, from ${said.map((input) => (input.kind === "read" ? escapeHtml(this.placeText(input.location)) : this.inputHtml(input))).join(" and ")}`;
    html += `. <button type="button" class="steps-why-more" aria-expanded="false" data-node="${i}">What it was made from</button><ul class="steps-why-inputs" hidden></ul></li>`;
    return html;
  }

  // The inputs of node i, drawn when first opened.
  async open(button) {
    const list = button.nextElementSibling;
    const opened = button.getAttribute("aria-expanded") === "true";
    button.setAttribute("aria-expanded", String(!opened));
    list.hidden = opened;
    if (opened || list.childElementCount) return;
    const { value, address } = await this.provenance.inputsOf(this.answer.nodes[Number(button.dataset.node)]);
    const items = value.map((input) => `<li>${this.inputHtml(input)}</li>`);
    if (address.length) items.push(`<li>its address from ${address.map((input) => this.inputHtml(input)).join("; ")}</li>`);
    if (!items.length) items.push("<li>nothing: the instruction set it alone</li>");
    list.innerHTML = items.join("");
  }

  onClick(event) {
    const button = event.target.closest("button");
    if (!button) return;
    if (button.classList.contains("steps-why-more")) this.open(button);
    else if (button.classList.contains("steps-why-go")) this.go({ step: Number(button.dataset.step), bios: button.dataset.bios === "" ? null : Number(button.dataset.bios) });
    else if (button.classList.contains("steps-why-all")) this.drawNodes(this.answer.nodes.length);
    else if (button.dataset.access) this.go(JSON.parse(button.dataset.access)).then(() => this.again(this.location));
  }

  // The location's previous write and next read and write, in the source
  // the state is in.
  drawAccess(source, k, location) {
    const around = accessesAround(source, k, location);
    const { step, bios } = this.state;
    const noun = bios === null ? "step" : "BIOS step";
    const html = [
      ["Previous write", around.previousWrite],
      ["Next read", around.nextRead],
      ["Next write", around.nextWrite],
    ].map(([what, j]) => {
      if (j === null || j === ENTRY) return `<span>${what}: none${bios === null ? "" : " in this call"}</span>`;
      const to = bios === null ? { step: j, bios: null } : { step, bios: j };
      return `<button type="button" data-access='${JSON.stringify(to)}'>${what}: ${noun} ${count(bios === null ? j : j + 1)}</button>`;
    });
    this.access.innerHTML = html.join(" ");
  }

  drawNodes(limit) {
    const { nodes, more } = this.answer;
    const shown = nodes.slice(0, limit);
    this.chainList.innerHTML = shown.map((node, i) => this.nodeHtml(node, i)).join("");
    if (nodes.length > shown.length) this.more.innerHTML = `<button type="button" class="steps-why-all">Show the other ${count(nodes.length - shown.length)} steps</button>`;
    else setText(this.more, more ? "The chain goes on past this." : "");
  }

  // Asks where a location's value at a state came from; `focus` brings the
  // panel into sight with the focus on its title.
  async ask(location, state, focus = true) {
    this.location = location;
    this.state = state;
    const inside = state.bios !== null;
    if (inside) await this.provenance.bios();
    const [source, k] = inside ? [this.provenance.call(state.step), state.bios] : [this.trace, state.step];
    const where = inside ? (k === ENTRY ? `at the handler's entry of step ${count(state.step)}'s INT 10h` : `after BIOS step ${count(k + 1)} of step ${count(state.step)}'s INT 10h`) : `after step ${count(state.step)}`;
    const value = this.valueText(location, valueIn(source, k, location));
    this.node.dataset.why = locationText(location, this.segment);
    if (!this.provenance.kept) {
      setText(this.question, `${value}, ${where}: this recording (revision ${this.trace.data.revision ?? 1}) does not keep where values came from; a recording of revision 3 does.`);
      this.access.replaceChildren();
      this.chainList.replaceChildren();
      setText(this.more, "");
    } else {
      setText(this.question, `Where ${value} came from, ${where}:`);
      this.drawAccess(source, k, location);
      const asked = {};
      this.asked = asked;
      const answer = await this.provenance.chain(location, state);
      if (this.asked !== asked) return;
      this.answer = answer;
      this.drawNodes(SHOWN_NODES);
    }
    if (focus) {
      this.node.scrollIntoView({ block: "nearest" });
      this.title.focus({ preventScroll: true });
    }
  }
}

