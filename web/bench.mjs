// SPDX-License-Identifier: MIT
// The site's size, and the time from opening the page to the five lines
// read back beside the emulated screen, over fresh loads (a new browser,
// so nothing is cached). Prints figures; asserts nothing.
//
//   node web/bench.mjs SITE [LOADS]
import fs from "node:fs";
import path from "node:path";
import { launchBrowser, openPage, waitForRun } from "./browser.mjs";
import { serve } from "./serve.mjs";

const [site, loads = "5"] = process.argv.slice(2);

let bytes = 0;
for (const entry of fs.readdirSync(site, { recursive: true, withFileTypes: true })) {
  if (entry.isFile()) bytes += fs.statSync(path.join(entry.parentPath ?? entry.path, entry.name)).size;
}
console.log(`site: ${bytes} bytes in ${site}`);

const { server, url } = await serve(site);
const times = [];
try {
  for (let load = 1; load <= Number(loads); ++load) {
    const browser = await launchBrowser();
    try {
      const { page } = await openPage(browser, url);
      if ((await waitForRun(page)) !== "done") throw new Error(await page.textContent("#status"));
      // Milliseconds from the start of navigation, as the page marked it.
      const ms = await page.evaluate(() => performance.getEntriesByName("alphamsg-lines")[0].startTime);
      times.push(ms);
      console.log(`load ${load}: ${Math.round(ms)} ms to the five lines`);
    } finally {
      await browser.close();
    }
  }
} finally {
  server.close();
}
const sorted = [...times].sort((a, b) => a - b);
const middle = Math.floor(sorted.length / 2);
const median = sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
console.log(`median of ${times.length}: ${Math.round(median)} ms`);
