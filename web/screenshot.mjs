// SPDX-License-Identifier: MIT
// A picture of the page after its run, for the README.
//
//   node web/screenshot.mjs SITE PNG
import fs from "node:fs";
import path from "node:path";
import { launchBrowser, openPage, waitForRun } from "./browser.mjs";
import { serve } from "./serve.mjs";

const [site, png] = process.argv.slice(2);
const VIEWPORT = { width: 1200, height: 640 };
const { server, url } = await serve(site);
const browser = await launchBrowser();
try {
  const { page } = await openPage(browser, url, { viewport: VIEWPORT });
  const state = await waitForRun(page);
  if (state !== "done") throw new Error(`the page did not run: ${await page.textContent("#status")}`);
  // The emulator draws at its own pace: give it a few frames.
  await page.waitForTimeout(500);
  // The run down to its downloads: the step view below has a picture of
  // its own, and whether it has loaded yet must not change this one.
  const bottom = await page.evaluate(() => document.querySelector("main").getBoundingClientRect().bottom + scrollY);
  fs.mkdirSync(path.dirname(png), { recursive: true });
  await page.screenshot({ path: png, fullPage: true, clip: { x: 0, y: 0, width: VIEWPORT.width, height: Math.ceil(bottom) + 24 } });
  console.log(`saved ${png}`);
} finally {
  await browser.close();
  server.close();
}
