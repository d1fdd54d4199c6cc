// SPDX-License-Identifier: MIT
// Where a value came from, asked of the step view's model in Node, no
// browser: the location's syntax, the chain back from a location at a
// state (inside a BIOS call too) and the accesses around it, on a small
// recording made here; and the recording's own examples on the site's
// recording and on one of the model BIOS that the recorder makes here,
// where they keep the links (revision 3).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";
import { Provenance, accessesAround, locationText, parseLocation } from "../../web/provenance.js";
import { ENTRY, REGISTERS, Trace } from "../../web/trace_model.js";
import { provenanceRecording } from "./step_view_fixtures.mjs";

const SITE = process.env.ALPHAMSG_SITE;
const RECORDER = process.env.ALPHAMSG_RECORDER;
const read = (file) => JSON.parse(fs.readFileSync(path.join(SITE, file), "utf8"));
const siteData = SITE ? read("trace.json") : null;
const siteKeeps = (siteData?.revision ?? 0) >= 3;
const realOnly = { skip: siteKeeps && siteData.bios_part ? false : "the site's recording keeps no links, or was made without the BIOS" };

// A chain's nodes as [step, BIOS step k or null, location], a start as its name.
const path_ = (nodes) => nodes.map(({ writer, location }) => (writer.start ? [writer.start, location] : [writer.step, writer.k, location]));

function small(bios) {
  const { recording, part } = provenanceRecording({ bios });
  const trace = new Trace(recording);
  return { trace, provenance: new Provenance(trace, async () => part) };
}

test("a location's text, and back", () => {
  const cases = [
    ["al", "AL", "AL"],
    ["Zf", "ZF", "ZF"],
    ["si", "SI", "SI"],
    ["B800:0000", 0xb8000, "screen:0,0"],
    ["b800:00a1", 0xb80a1, "screen:1,0:attr"],
    ["screen:1,0", 0xb80a0, "screen:1,0"],
    ["screen:24,79:attr", 0xb8000 + 24 * 160 + 79 * 2 + 1, "screen:24,79:attr"],
    ["0040:0050", 0x450, "0040:0050"],
    ["1000:0167", 0x10167, "1000:0167"],
    ["F000:FFFF", 0xfffff, "FFFF:000F"],
  ];
  for (const [text, location, back] of cases) {
    assert.deepEqual(parseLocation(text), { location }, text);
    assert.equal(locationText(location, 0x1000), back, text);
    assert.deepEqual(parseLocation(back), { location }, back);
  }
  for (const [text, said] of [
    ["AX", /AX is two locations here: ask for AL or AH/],
    ["screen:25,0", /rows 0 to 24 and columns 0 to 79, not 25,0/],
    ["screen:1", /names no location/],
    ["12345:0", /names no location/],
    ["IP", /IP moves on at every step/],
    ["", /names no location/],
  ]) {
    assert.match(parseLocation(text).error, said, text);
  }
});

test("the chain back from a location at a state, on the model BIOS and the real one", async () => {
  // [bios, location, state, the chain's path]
  const cases = [
    [false, 0xb8000, { step: 7, bios: null }, [[4, null, 0xb8000], [2, null, "AL"], ["image", 0x10120]]],
    [true, 0xb8000, { step: 7, bios: null }, [[4, null, 0xb8000], [4, 1, 0xb8000], [2, null, "AL"], ["image", 0x10120]]],
    // Inside the call: after its stosb, and before it, where the byte is
    // as the BIOS's set-up left it.
    [true, 0xb8000, { step: 4, bios: 1 }, [[4, 1, 0xb8000], [2, null, "AL"], ["image", 0x10120]]],
    [true, 0xb8000, { step: 4, bios: 0 }, [["bios", 0xb8000]]],
    [true, 0xb8000, { step: 4, bios: ENTRY }, [["bios", 0xb8000]]],
    // The ZF the jne reads, back through SI to the constant it began as.
    [false, "ZF", { step: 6, bios: null }, [[5, null, "ZF"], [1, null, "SI"]]],
    [false, "DS", { step: 3, bios: null }, [["loader", "DS"]]],
    [false, 0x450, { step: 7, bios: null }, [[4, null, 0x450], ["bios", 0x450]]],
  ];
  for (const [bios, location, state, want] of cases) {
    const { provenance } = small(bios);
    const { nodes, more } = await provenance.chain(location, state);
    assert.deepEqual(path_(nodes), want, `${locationText(location)} at ${JSON.stringify(state)}`);
    assert.equal(more, false);
  }
});

test("a node's value and all it was made from, each input with its value", async () => {
  const { provenance } = small(false);
  const { nodes } = await provenance.chain(0xb8000, { step: 7, bios: null });
  assert.deepEqual(nodes.map((node) => node.value), [0x48, 0x48, 0x48]);
  const { value, address } = await provenance.inputsOf(nodes[1]);
  assert.deepEqual(value, [{ kind: "read", location: 0x10120, writer: { start: "image" }, value: 0x48 }]);
  assert.deepEqual(address, [
    { kind: "read", location: "SI", writer: { step: 1, k: null }, value: 0x120 },
    { kind: "read", location: "DS", writer: { start: "loader" }, value: 0x1000 },
  ]);
  const zf = await provenance.chain("ZF", { step: 6, bios: null });
  assert.deepEqual((await provenance.inputsOf(zf.nodes[1])).value, [{ kind: "constant", value: 0x120 }]);
});

test("a recording of an older revision keeps no links", () => {
  const { recording } = provenanceRecording();
  delete recording.revision;
  assert.equal(new Provenance(new Trace(recording)).kept, false);
  assert.equal(small(false).provenance.kept, true);
});

test("the previous write and the next read and write of a location", () => {
  const { trace } = small(false);
  // [location, step, previous write, next read, next write]
  const cases = [
    ["SI", 1, null, 2, 5],
    ["SI", 3, 1, 5, 5],
    ["SI", 5, 1, null, null],
    ["ZF", 5, null, 6, null],
    ["AL", 1, null, 4, 2],
    [0x10120, 1, null, 2, null],
    [0xb8000, 5, 4, null, null],
  ];
  for (const [location, step, previousWrite, nextRead, nextWrite] of cases) {
    assert.deepEqual(accessesAround(trace, step, location), { previousWrite, nextRead, nextWrite }, `${locationText(location)} at step ${step}`);
  }
});

// The recording's own examples, on the site's recording.
const site = siteKeeps ? new Trace(siteData) : null;
const sitePart = siteKeeps && siteData.bios_part ? read(siteData.bios_part.file) : null;
const siteProvenance = () => new Provenance(site, async () => sitePart);
const asmOf = (provenance, writer) => {
  const [source, k] = provenance.placeOf(writer);
  return source.instruction(k);
};
const steps = (asm) => [...Array(site?.total ?? 0).keys()].map((i) => i + 1).filter((n) => site.instruction(n).asm === asm);

test("the A at B800:0000 at the end: the BIOS's stosb, from AL, which sub ax, si made from 5Bh and SI", realOnly, async () => {
  const provenance = siteProvenance();
  const { nodes } = await provenance.chain(0xb8000, { step: site.total, bios: null });
  assert.equal(nodes[0].writer.k, null, "the INT step first");
  assert.match(asmOf(provenance, nodes[1].writer).asm, /^stosb/);
  const sub = nodes.find((node) => node.writer.k === null && asmOf(provenance, node.writer).asm === "sub ax, si");
  assert.ok(sub, path_(nodes).join(" "));
  assert.equal(asmOf(provenance, sub.writer).line, 25);
  assert.equal(sub.value, 0x41);
  const { value } = await provenance.inputsOf(sub);
  const si = value.find((input) => input.location === "SI");
  assert.equal(si.value, 0x1a);
  assert.equal(site.instruction(si.writer.step).asm, "mov si, 0x1a");
  const last = nodes.at(-1);
  assert.equal(asmOf(provenance, last.writer).asm, "mov ax, 0x5b");
  assert.deepEqual(last.derivation.value, [{ kind: "constant", value: 0x5b }]);
});

test("the T of the first message at screen:1,0: back to MSG1's first byte, a byte of the image", realOnly, async () => {
  const provenance = siteProvenance();
  const { nodes } = await provenance.chain(parseLocation("screen:1,0").location, { step: site.total, bios: null });
  const msg1 = site.dataItems.find((item) => item.name === "MSG1");
  assert.deepEqual(nodes.at(-1).writer, { start: "image" });
  assert.equal(nodes.at(-1).location, site.register(0, 9) * 16 + msg1.start);
  assert.equal(nodes.at(-1).value, "T".charCodeAt(0));
  assert.ok(nodes.some((node) => node.writer.k === null && asmOf(provenance, node.writer).asm === "mov al, byte ptr [si]"), path_(nodes).join(" "));
});

test("the ZF the alphabet loop's jne reads: dec si", realOnly, async () => {
  const provenance = siteProvenance();
  for (const jne of steps("jne 0x10a").slice(0, 3)) {
    const { nodes } = await provenance.chain("ZF", { step: jne, bios: null });
    assert.equal(site.instruction(nodes[0].writer.step).asm, "dec si", `step ${jne}`);
    assert.equal(nodes[0].writer.step, jne - 1);
    assert.equal(site.instruction(nodes[0].writer.step).line, 26);
  }
});

test("the cursor at 0040:0050 after the first teletype call: the BIOS's own steps, back to what it read before", realOnly, async () => {
  const provenance = siteProvenance();
  const first = site.teletype[0].step;
  const { nodes } = await provenance.chain(0x450, { step: first, bios: null });
  assert.equal(nodes[0].writer.step, first);
  assert.ok(nodes.slice(1, -1).every((node) => node.writer.k !== null), path_(nodes).join(" "));
  assert.ok(nodes.at(-1).writer.start || nodes.at(-1).main < 0, path_(nodes).join(" "));
});

test("every chain ends at a constant, the image, the start or a port", realOnly, async () => {
  const provenance = siteProvenance();
  const locations = ["AL", "AH", "BL", "CL", "SI", "DI", "SP", "ZF", "CF", 0x450, 0x451, ...[0, 1, 2, 3, 4].map((row) => 0xb8000 + row * 160)];
  for (const step of [20, 300, site.total]) {
    for (const location of locations) {
      const { nodes, more, broken } = await provenance.chain(location, { step, bios: null });
      const last = nodes.at(-1);
      const why = `${locationText(location)} at step ${step}: ${path_(nodes).slice(-3).join(" ")}`;
      assert.ok(!more && !broken && !last.missing, why);
      assert.ok(last.writer.start || (last.derivation && last.main < 0 && last.derivation.value.every((input) => input.kind !== "read")), why);
    }
  }
});

test("on the model BIOS the screen cell comes from the INT step itself, and AL's chain goes on in the program", { skip: siteKeeps && RECORDER ? false : "no recorder, or the site's recording keeps no links" }, async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "why-"));
  try {
    const json = path.join(folder, "trace.json");
    execFileSync(RECORDER, ["--json", json, path.join(SITE, "ALPHAMSG.COM")], { stdio: "ignore", timeout: 60000 });
    const trace = new Trace(JSON.parse(fs.readFileSync(json, "utf8")));
    const provenance = new Provenance(trace);
    const { nodes } = await provenance.chain(0xb8000, { step: trace.total, bios: null });
    assert.equal(trace.instruction(nodes[0].writer.step).asm, "int 0x10");
    assert.equal(nodes[1].location, "AL");
    assert.equal(trace.instruction(nodes[1].writer.step).asm, "sub ax, si");
  } finally {
    fs.rmSync(folder, { recursive: true });
  }
});

test("SP as the BIOS's first step reads it: the INT's entry, from SP as the program left it", realOnly, async () => {
  const provenance = siteProvenance();
  const first = site.teletype[0].step;
  const { nodes, more, broken } = await provenance.chain("SP", { step: first, bios: 0 });
  assert.ok(nodes[0].writer.entry, path_(nodes).join(" "));
  assert.equal(nodes[0].writer.step, first);
  assert.equal(nodes[0].value, site.register(first - 1, REGISTERS.indexOf("SP")) - 6);
  assert.deepEqual(nodes[0].derivation.value.map((input) => input.location), ["SP"]);
  assert.equal(nodes[1].writer.k, null, "then the program's push before the INT");
  assert.ok(!more && !broken && (nodes.at(-1).writer.start || nodes.at(-1).main < 0), path_(nodes).join(" "));
});
