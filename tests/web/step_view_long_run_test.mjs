// SPDX-License-Identifier: MIT
// A recording of 100,000 steps whose pushes move SP nearly 64 KB down and
// back, made here in the recording's own format: the view loads it, jumps
// across it and steps it, showing the stack near SP, within a bounded heap.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { launchBrowser } from "../../web/browser.mjs";
import { serve } from "../../web/serve.mjs";
import { longRecording, openRecording, stepOf } from "./step_view_fixtures.mjs";

const repo = path.join(path.dirname(fileURLToPath(import.meta.url)), "../..");
const SITE = process.env.ALPHAMSG_SITE ?? path.join(repo, "build/web");
const BOUND = { timeout: 240000 };
const STEPS = 100000;
// Far below what ends a tab; the stacks kept whole for every step took
// gigabytes.
const HEAP_BUDGET_BYTES = 64 * 1024 * 1024;

if (!fs.existsSync(path.join(SITE, "index.html"))) {
  console.error(`no site in ${SITE}: make web writes it`);
  process.exit(1);
}

test(`a recording of ${STEPS.toLocaleString("en-US")} steps that moves SP far loads and steps`, BOUND, async () => {
  const recording = longRecording(STEPS);
  // The deepest step: the last push.
  let sp = recording.initial.SP;
  let deepest = 0;
  let lowest = sp;
  recording.steps.forEach((step, i) => {
    if (step.set.SP !== undefined) sp = step.set.SP;
    if (sp < lowest) [lowest, deepest] = [sp, i + 1];
  });
  assert.ok(recording.initial.SP - lowest > 40000, `SP moves only ${recording.initial.SP - lowest} bytes`);
  let server;
  let browser;
  try {
    server = await serve(SITE);
    browser = await launchBrowser();
    const started = Date.now();
    const { page } = await openRecording(browser, server.url, { recording: JSON.stringify(recording) });
    console.log(`loaded in ${Date.now() - started} ms`);
    const seen = await page.evaluate(
      ({ deepest, total }) => {
        const view = globalThis.alphamsgStepView;
        const times = [];
        const visit = (n) => {
          const start = performance.now();
          view.go(n);
          times.push(performance.now() - start);
          return {
            step: Number(document.getElementById("steps").dataset.step),
            sp: document.querySelector('td[data-register="SP"]').textContent.slice(0, 4),
            stack: [...document.querySelectorAll(".steps-stack li")].map((li) => li.textContent),
          };
        };
        const deep = visit(deepest);
        const end = visit(total);
        const back = visit(deepest - 1);
        const first = visit(1);
        return { deep, end, back, first, slowest: Math.max(...times) };
      },
      { deepest, total: STEPS },
    );
    assert.equal(seen.deep.step, deepest);
    assert.equal(seen.deep.sp, lowest.toString(16).toUpperCase().padStart(4, "0"));
    // The words near SP, and a count of the rest.
    assert.ok(seen.deep.stack.length < 40, `${seen.deep.stack.length} stack rows`);
    assert.match(seen.deep.stack[0], /^[0-9A-F]{4}0001\*? written by this steppush cx, step [\d,]+$/);
    assert.match(seen.deep.stack.at(-1), /^and [\d,]+ more words up to FFFE$/);
    assert.equal(seen.end.step, STEPS);
    assert.equal(seen.first.step, 1);
    // The word under SP one step before the deepest: the push before.
    assert.match(seen.back.stack[0], /^[0-9A-F]{4}0002/);
    console.log(`slowest jump: ${seen.slowest.toFixed(1)} ms`);
    // And by the keys, from the deepest step.
    await page.evaluate((n) => globalThis.alphamsgStepView.go(n), deepest);
    await page.focus("#step-slider");
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("o");
    assert.ok((await stepOf(page)) > deepest);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("HeapProfiler.collectGarbage");
    // The JavaScript heap and the typed arrays' stores beside it.
    const usage = await cdp.send("Runtime.getHeapUsage");
    const used = usage.usedSize + (usage.backingStorageSize ?? 0) + (usage.embedderHeapUsedSize ?? 0);
    console.log(`memory after: ${(used / 1048576).toFixed(1)} MB (${JSON.stringify(usage)})`);
    assert.ok(used < HEAP_BUDGET_BYTES, `${used} bytes`);
  } finally {
    await browser?.close();
    server?.server.close();
  }
});
