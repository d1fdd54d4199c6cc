// SPDX-License-Identifier: MIT
// The step view's time to answer a step, in Chromium: every step of the
// recording in order, then every step again as a jump from a random one
// (the slider dragged), each timed through the page's style and layout.
// Prints figures; asserts nothing.
//
//   node web/bench_steps.mjs SITE
import { launchBrowser, openPage, waitForRun } from "./browser.mjs";
import { serve } from "./serve.mjs";

const BUDGET_MS = 16;
const [site] = process.argv.slice(2);

const { server, url } = await serve(site);
const browser = await launchBrowser();
try {
  const { page } = await openPage(browser, url);
  if ((await waitForRun(page)) !== "done") throw new Error(await page.textContent("#status"));
  await page.waitForFunction(() => document.body.dataset.steps, null, { timeout: 30000 });
  if ((await page.evaluate(() => document.body.dataset.steps)) !== "ready") {
    throw new Error(await page.textContent("#steps"));
  }
  const runs = await page.evaluate(() => {
    const view = globalThis.alphamsgStepView;
    const root = document.getElementById("steps");
    const total = view.trace.total;
    const time = (order) =>
      order.map((n) => {
        const start = performance.now();
        view.go(n);
        // Style and layout now, not at the next frame.
        void root.getBoundingClientRect().height;
        return performance.now() - start;
      });
    const forward = Array.from({ length: total }, (_, i) => i + 1);
    // A fixed shuffle (a linear congruential generator), so runs compare.
    const jumps = [...forward];
    let seed = 1;
    for (let i = jumps.length - 1; i > 0; --i) {
      seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
      const j = seed % (i + 1);
      [jumps[i], jumps[j]] = [jumps[j], jumps[i]];
    }
    view.go(1);
    return { total, forward: time(forward), jumps: time(jumps) };
  });
  for (const [name, times] of [
    ["one step at a time", runs.forward],
    ["jumps in random order", runs.jumps],
  ]) {
    const sorted = [...times].sort((a, b) => a - b);
    const mean = times.reduce((a, b) => a + b, 0) / times.length;
    const over = times.filter((t) => t >= BUDGET_MS).length;
    console.log(
      `step view, ${name}: ${runs.total} steps, mean ${mean.toFixed(2)} ms, ` +
        `95th percentile ${sorted[Math.floor(sorted.length * 0.95)].toFixed(2)} ms, ` +
        `max ${sorted.at(-1).toFixed(2)} ms; ${over} at or over the ${BUDGET_MS} ms budget`,
    );
  }
} finally {
  await browser.close();
  server.close();
}
