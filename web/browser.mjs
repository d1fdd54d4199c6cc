// SPDX-License-Identifier: MIT
// Opens the built site in headless Chromium (playwright-core, with the
// Chromium on PATH or in CHROMIUM) and records what the page asks for and
// logs: shared by the page test, make screenshot and make bench-web.
import fs from "node:fs";
import path from "node:path";
import { chromium } from "playwright-core";

export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH ?? "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const file = path.join(dir, name);
      if (fs.existsSync(file)) return file;
    }
  }
  throw new Error("no chromium on PATH: install Debian's chromium or set CHROMIUM");
}

// Playwright gives every launch a fresh, empty profile of its own. The
// sandbox stays on except as root, where Chromium cannot start with it.
export function launchBrowser() {
  return chromium.launch({
    executablePath: findChromium(),
    headless: true,
    chromiumSandbox: process.getuid?.() !== 0,
    args: [
      "--headless",
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
    timeout: 30000,
  });
}

// A fresh context (no cache, no storage) with one page on url. log gets
// every request's address and every error the page shows; requests to
// any other origin fail.
export async function openPage(browser, url, { viewport = { width: 1280, height: 800 }, mobile = false, before } = {}) {
  const context = await browser.newContext({ viewport, isMobile: mobile, hasTouch: mobile });
  const log = { requests: [], errors: [] };
  context.on("request", (request) => log.requests.push(request.url()));
  context.on("requestfailed", (request) =>
    log.errors.push(`request failed: ${request.url()} (${request.failure()?.errorText})`),
  );
  context.on("response", (response) => {
    if (response.status() >= 400) log.errors.push(`HTTP ${response.status()}: ${response.url()}`);
  });
  // Recorded above, then stopped here: nothing leaves this machine.
  const origin = new URL(url).origin;
  await context.route(
    (address) => address.origin !== origin,
    (route) => route.abort("blockedbyclient"),
  );
  const page = await context.newPage();
  page.on("console", (message) => {
    if (message.type() === "error") log.errors.push(`console error: ${message.text()}`);
  });
  page.on("pageerror", (error) => log.errors.push(`page error: ${error.message}`));
  page.on("websocket", (socket) => log.requests.push(socket.url()));
  if (before) await before(page);
  await page.goto(url, { timeout: 30000 });
  return { context, page, log };
}

// Waits until the page has shown the run ("done") or what went wrong
// ("failed"); returns which.
export async function waitForRun(page, timeout = 90000) {
  const handle = await page.waitForFunction(
    () => ["done", "failed"].includes(document.body.dataset.run) && document.body.dataset.run,
    null,
    { timeout, polling: 100 },
  );
  return handle.jsonValue();
}
