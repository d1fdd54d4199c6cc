// SPDX-License-Identifier: MIT
// The step view in headless Chromium given the site's recording with one
// index out of range: refused as it loads, the message left in view and
// no view half built. Given a BIOS part out of range, or one the view
// cannot show, Into says why and shows the program's step, never staying
// on "Loading". The emulated PC's run is made to fail at once (its
// emulator hidden), so that the step view loads without waiting for it.
import assert from "node:assert/strict";
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { launchBrowser, openPage } from "../../web/browser.mjs";
import { serve } from "../../web/serve.mjs";

const repo = path.join(path.dirname(fileURLToPath(import.meta.url)), "../..");
const SITE = process.env.ALPHAMSG_SITE ?? path.join(repo, "build/web");
const BOUND = { timeout: 120000 };
const trace = JSON.parse(fs.readFileSync(path.join(SITE, "trace.json"), "utf8"));
const hasBios = Boolean(trace.bios_part);
const part = hasBios ? JSON.parse(fs.readFileSync(path.join(SITE, trace.bios_part.file), "utf8")) : null;

const callIndex = trace.calls.findIndex((call) => call.int === 0x10 && call.ax >> 8 === 0x0e);
const callStep = trace.calls[callIndex].step;
const stepWithCall = trace.steps.findIndex((step) => step.call !== undefined);
const firstText = (trace.data ?? []).findIndex((item) => item.source !== null);

let server;
let browser;
before(async () => {
  ({ server } = await serve(SITE, { hidden: ["js-dos/emulators/wdosbox.wasm"] }));
  browser = await launchBrowser();
}, BOUND);
after(async () => {
  await browser?.close();
  server?.close();
});

// The page with trace.json (and the BIOS part, when given) answered by
// the damaged copies, the BIOS part named by its new size and sha256.
async function openDamaged(hash, recording, biosPart, script) {
  const url = `http://127.0.0.1:${server.address().port}/${hash}`;
  const opened = await openPage(browser, url, {
    before: async (page) => {
      if (script) await page.addInitScript(script);
      let biosBody = null;
      if (biosPart) {
        biosBody = JSON.stringify(biosPart);
        recording.bios_part.bytes = Buffer.byteLength(biosBody);
        recording.bios_part.sha256 = crypto.createHash("sha256").update(biosBody).digest("hex");
        await page.route(new RegExp(`/${trace.bios_part.file}$`), (route) => route.fulfill({ contentType: "application/json", body: biosBody }));
      }
      await page.route(/\/trace\.json$/, (route) => route.fulfill({ contentType: "application/json", body: JSON.stringify(recording) }));
    },
  });
  await opened.page.waitForFunction(() => document.body.dataset.steps, null, { timeout: 60000 });
  return opened;
}

describe("a recording with an index out of range", () => {
  // What is damaged, how, and what the refusal says after "trace.json is
  // damaged: ".
  const cases = [
    ["a code entry's source past the sources", (t) => (t.code[3].source = t.sources.length), /^code\[3\]\.source is \d+, not an index of its \d+ sources$/],
    ["a code entry's line before the first", (t) => (t.code[3].line = -3), /^code\[3\]\.line is -3, not a line of \S+ \(1 to \d+\)$/],
    ["a code entry's line past its source", (t) => (t.code[3].line = t.sources[t.code[3].source].lines.length + 1), /^code\[3\]\.line is \d+, not a line of/],
    ["a code entry's line as a string", (t) => (t.code[0].line = "2"), /^code\[0\]\.line is "2", not a line of/],
    ["a code entry's last line before its first", (t) => (t.code[3].line_end = t.code[3].line - 1), /^code\[3\]\.line_end is/],
    ["a code entry's routine past the routines", (t) => (t.code[5].routine = -1), /^code\[5\]\.routine is -1, not an index of its \d+ routines$/],
    ["a step's code past the code", (t) => (t.steps[10].code = t.code.length), /^steps\[10\]\.code is \d+, not an index of its \d+ instructions$/],
    ["a step's call past the calls", (t) => (t.steps[stepWithCall].call = t.calls.length), /^steps\[\d+\]\.call is \d+, not an index of its \d+ calls$/],
    ["a call's step past the run", (t) => (t.calls[0].step = t.steps.length + 1), /^calls\[0\]\.step is \d+, not a step of its \d+$/],
    ["a text's line past its source", (t) => (t.data[firstText].line = 1e6), /^data\[\d+\]\.line is 1000000, not a line of/],
    ["a source without lines", (t) => delete t.sources[0].lines, /^sources\[0\] has no lines$/],
    ["no code", (t) => delete t.code, /^it has no list code$/],
    // Revision 3's links, set on the recording where it has none.
    ["a code entry reading no register", (t) => (t.code[2].reads = ["AX"]), /^code\[2\]\.reads holds "AX", not a register or flag$/],
    ["a step's value linked to a later step", (t) => (t.steps[20].from = [["AL", [["SI", 25]], []]]), /^steps\[20\]\.from\[0\]'s value input 0 names step 25 as its writer, not a step before step 21$/],
    ["a step's address linked to no step", (t) => (t.steps[20].from = [["AL", [], [["DS", 0]]]]), /^steps\[20\]\.from\[0\]'s address input 0 names step 0 as its writer/],
    ["a step writing past memory", (t) => (t.steps[20].from = [[0x110000, [["imm", 1]], []]]), /^steps\[20\]\.from\[0\] writes 1114112, not a location$/],
    ["a step's link to a BIOS step of no call", (t) => (t.steps[20].from = [["AL", [["AL", [3, 0]]], []]]), /^steps\[20\]\.from\[0\]'s value input 0 names BIOS step 0 of step 3, which is not a BIOS step of that step's call$/],
  ];
  if (hasBios) {
    cases.push(["a step's BIOS steps that end before they start", (t) => (t.steps[callStep - 1].bios_steps = [9, 3]), /^steps\[\d+\]\.bios_steps is \[9,3\], not a range/]);
    cases.push(["BIOS steps with no BIOS part", (t) => delete t.bios_part, /^steps\[\d+\] has BIOS steps, and there is no BIOS part$/]);
  }
  for (const [what, damage, said] of cases) {
    test(what, BOUND, async () => {
      const recording = structuredClone(trace);
      damage(recording);
      const { page, context } = await openDamaged("", recording);
      try {
        assert.equal(await page.evaluate(() => document.body.dataset.steps), "failed");
        const status = page.locator("#steps-status");
        assert.ok(await status.isVisible(), "the refusal is not in view");
        const text = await status.textContent();
        const prefix = "The step view could not load: trace.json is damaged: ";
        assert.ok(text.startsWith(prefix), text);
        assert.match(text.slice(prefix.length), said);
        assert.equal(await page.locator("#steps .steps-grid").count(), 0, "a view was left half built");
      } finally {
        await context.close();
      }
    });
  }
});

// A failure once the view is laid out, as Safari's refusal of a link's
// history.replaceState past 100 a minute would be: the half-built view
// goes, and the message is left in its place.
test("a failure after the view is built leaves its message in view", BOUND, async () => {
  const refuseHistory = () => {
    history.replaceState = () => {
      throw new Error("history refused");
    };
  };
  const { page, context } = await openDamaged("#step=002", structuredClone(trace), null, refuseHistory);
  try {
    assert.equal(await page.evaluate(() => document.body.dataset.steps), "failed");
    const status = page.locator("#steps-status");
    assert.ok(await status.isVisible(), "the message is not in view");
    assert.equal(await status.textContent(), "The step view could not load: history refused");
    assert.equal(await page.locator("#steps .steps-grid").count(), 0, "a view was left half built");
  } finally {
    await context.close();
  }
});

describe("Into with a BIOS part out of range", { skip: hasBios ? false : "the site was built without the BIOS" }, () => {
  const bios = hasBios ? part.calls.find((call) => call.call === callIndex) : null;
  const [first, end] = bios?.steps ?? [0, 0];
  const mine = (p) => p.calls.find((call) => call.call === callIndex);
  // What is damaged in the recording and the part, and what Into says.
  const cases = [
    [
      "a call's steps past the part's",
      (t, p) => {
        mine(p).steps = [first, p.steps.length + 5];
        t.steps[callStep - 1].bios_steps = [first, p.steps.length + 5];
      },
      /^The BIOS's steps could not load: trace-bios\.json is damaged: calls\[\d+\]\.steps is \[\d+,\d+\], not a range of its \d+ steps$/,
    ],
    ["a program step naming steps no call has", (t) => (t.steps[callStep - 1].bios_steps = [first, end + 1]), /could not load: .* it has no call at steps \d+ to \d+, which step \d+ of trace\.json names$/],
    ["a BIOS step's code past the part's code", (t, p) => (p.steps[first][0] = p.code.length), /could not load: .* steps\[\d+\]'s code is \d+, not an index of its \d+ instructions$/],
    ["a BIOS instruction's line past its source", (t, p) => (p.code[p.steps[first][0]].line = 1e6), /could not load: .* code\[\d+\]\.line is 1000000, not a line of/],
    ["a BIOS INT nested outside its call", (t, p) => (mine(p).nested = [[end, end + 4, 2]]), /could not load: .* calls\[\d+\]\.nested holds \[\d+,\d+,2\], not a range inside/],
    ["a BIOS step's value linked to a later BIOS step", (t, p) => (p.steps[first][5] = { from: [["AL", [["AL", [callStep, first + 3]]], []]] }), /could not load: .* steps\[\d+\]'s from\[0\]'s value input 0 names \[\d+,\d+\] as its writer, not a program step or a BIOS step before this one$/],
    ["a call it names for another program call", (t, p) => (mine(p).call = t.calls.length), /could not load: .* calls\[\d+\]\.call is \d+, not an index of its \d+ program's calls$/],
    ["a call's entry missing, which the view cannot show", (t, p) => (mine(p).entry = null), /^The BIOS's steps could not be shown: /],
  ];
  for (const [what, damage, said] of cases) {
    test(what, BOUND, async () => {
      const recording = structuredClone(trace);
      const biosPart = structuredClone(part);
      damage(recording, biosPart);
      const { page, context, log } = await openDamaged(`#step=${callStep}`, recording, biosPart);
      try {
        assert.equal(await page.evaluate(() => document.body.dataset.steps), "ready");
        await page.focus("#step-slider");
        await page.keyboard.press("i");
        await page.waitForFunction(() => /^The BIOS's steps could not/.test(document.querySelector("#steps .steps-note").textContent), null, { timeout: 20000 })
          .catch(async () => assert.fail(`Into says: ${await page.textContent("#steps .steps-note")}`));
        assert.match(await page.textContent("#steps .steps-note"), said);
        const shown = await page.evaluate(() => ({ ...document.getElementById("steps").dataset }));
        assert.equal(shown.step, String(callStep));
        assert.equal(shown.bios, undefined, "Into was left inside the BIOS");
        // The emulator's own, hidden on purpose, aside.
        assert.deepEqual(log.errors.filter((error) => error.startsWith("page error") && !error.includes("wdosbox.wasm")), []);
      } finally {
        await context.close();
      }
    });
  }
});
