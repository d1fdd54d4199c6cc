// SPDX-License-Identifier: MIT
// The routine chain, worked out twice: by the terminal view (C++'s
// routine_chains, printed by chain_printer) and by the web view's model
// (trace_model.js). At every step of the run the two must name the same
// routines, a called routine that ran on into another as "A->B".
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Trace } from "../../web/trace_model.js";

const printer = process.env.ALPHAMSG_CHAIN_PRINTER;

// The view's names, "NEWLINE, which ran on into OUTCHAR", as the terminal
// writes them.
const asTerminal = (names) => names.map((name) => name.replace(", which ran on into ", "->")).join(" > ");

test("the view's routine chain is the terminal's at every step", () => {
  assert.ok(printer, "ALPHAMSG_CHAIN_PRINTER names the chain printer");
  const folder = mkdtempSync(join(tmpdir(), "alphamsg-chain-"));
  try {
    const json = join(folder, "trace.json");
    const printed = execFileSync(printer, [json], { encoding: "utf8" }).split("\n");
    printed.pop();
    const trace = new Trace(JSON.parse(readFileSync(json, "utf8")));
    assert.equal(printed.length, trace.total);
    const differ = [];
    let ranOn = 0;
    for (let n = 1; n <= trace.total; ++n) {
      const shown = asTerminal(trace.chain(n));
      if (shown !== printed[n - 1]) differ.push(`step ${n}: view ${shown}, terminal ${printed[n - 1]}`);
      if (shown.includes("->")) ++ranOn;
    }
    assert.deepEqual(differ.slice(0, 5), []);
    // The run has calls three deep and a routine that runs on into the next.
    assert.ok(printed.some((chain) => chain.split(" > ").length >= 3));
    assert.ok(ranOn > 0);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
