// SPDX-License-Identifier: MIT
// The built site (make web) in headless Chromium, served on a free port of
// 127.0.0.1: the run on the emulated screen and beside it, what the page
// fetches and logs, a phone's width, and what it says when it cannot start,
// opened from disk too.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath, pathToFileURL } from "node:url";
import { launchBrowser, openPage, waitForRun } from "../../web/browser.mjs";
import { serve } from "../../web/serve.mjs";

const repo = path.join(path.dirname(fileURLToPath(import.meta.url)), "../..");
const SITE = process.env.ALPHAMSG_SITE ?? path.join(repo, "build/web");
const LINES = [
  "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
  "THE #1 MESSAGE.",
  "THE #2 MESSAGE.",
  "THE #3 MESSAGE.",
  "THE #4 MESSAGE.",
];
const COLUMNS = 80;
const ROWS = 25;
const BOUND = { timeout: 120000 };
const PHONE = { width: 375, height: 740 };

// SCREEN.BIN as SCRSAVE.COM wrote it in the emulated PC: the cursor, then
// the text cells; rows as strings of character codes.
async function readScreen(page) {
  const bytes = await page.evaluate(async () =>
    Array.from(await globalThis.alphamsgCommandInterface.fsReadFile("SCREEN.BIN")),
  );
  assert.equal(bytes.length, 2 + COLUMNS * ROWS * 2, "SCREEN.BIN's size");
  const rows = [];
  for (let row = 0; row < ROWS; ++row) {
    const cells = bytes.slice(2 + row * COLUMNS * 2, 2 + (row + 1) * COLUMNS * 2);
    rows.push(String.fromCharCode(...cells.filter((_, i) => i % 2 === 0)));
  }
  return { column: bytes[0], row: bytes[1], rows };
}

const padded = (line) => line.padEnd(COLUMNS, " ");

// Without a site every page test below would wait out its bound: say why
// at once instead.
if (!fs.existsSync(path.join(SITE, "index.html"))) {
  console.error(`no site in ${SITE}: make web writes it`);
  process.exit(1);
}

// A missing or stale site fails here rather than as a page that runs nothing.
test("the site is built from this ALPHAMSG.COM", () => {
  assert.ok(fs.existsSync(path.join(SITE, "index.html")), `no site in ${SITE}: make web writes it`);
  if (process.env.ALPHAMSG_COM) {
    assert.deepEqual(fs.readFileSync(path.join(SITE, "ALPHAMSG.COM")), fs.readFileSync(process.env.ALPHAMSG_COM));
  }
  // The floppy as Info-ZIP's unzip reads the download: the one file, whole.
  if (process.env.ALPHAMSG_FLOPPY) {
    const zip = path.join(SITE, "alphamsg.img.zip");
    const unzip = (...args) => execFileSync("unzip", args, { timeout: 30000, maxBuffer: 1 << 24 });
    assert.equal(unzip("-Z1", zip).toString(), "alphamsg.img\n");
    assert.deepEqual(unzip("-p", zip, "alphamsg.img"), fs.readFileSync(process.env.ALPHAMSG_FLOPPY));
  }
});

describe("the page in a desktop window", () => {
  let server;
  let browser;
  let opened;
  let state;
  before(async () => {
    server = await serve(SITE);
    browser = await launchBrowser();
    opened = await openPage(browser, server.url);
    state = await waitForRun(opened.page);
  }, BOUND);
  after(async () => {
    await browser?.close();
    server?.server.close();
  });

  test("the emulated screen shows the five lines from column 0, the cursor below them; return code 0", BOUND, async () => {
    assert.equal(state, "done", await opened.page.textContent("#status"));
    const screen = await readScreen(opened.page);
    const expected = [...LINES, ...Array(ROWS - LINES.length).fill("")].map(padded);
    assert.deepEqual(screen.rows, expected);
    assert.deepEqual({ row: screen.row, column: screen.column }, { row: 5, column: 0 });
    const errorlevel = await opened.page.evaluate(async () =>
      new TextDecoder().decode(await globalThis.alphamsgCommandInterface.fsReadFile("ERRLEVEL.TXT")),
    );
    assert.equal(errorlevel, "0\r\n");
  });

  test("the text beside the screen is the same five lines, and the return code is 0", BOUND, async () => {
    assert.equal(await opened.page.textContent("#lines"), LINES.join("\n"));
    assert.equal(await opened.page.textContent("#code"), "0");
  });

  // The picture agrees with the text cells: on the five rows, two cells look
  // the same exactly when they hold the same character.
  test("the screen's picture draws those characters", BOUND, async () => {
    const screen = await readScreen(opened.page);
    const picture = await opened.page.evaluate(
      async ({ columns, rows }) => {
        const image = await globalThis.alphamsgCommandInterface.screenshot();
        const width = image.width / columns;
        const height = image.height / rows;
        const cells = [];
        for (let row = 0; row < rows; ++row) {
          for (let column = 0; column < columns; ++column) {
            let hash = 2166136261;
            for (let y = 0; y < height; ++y) {
              for (let x = 0; x < width; ++x) {
                const at = ((row * height + y) * image.width + column * width + x) * 4;
                for (let c = 0; c < 3; ++c) hash = Math.imul(hash ^ image.data[at + c], 16777619) >>> 0;
              }
            }
            cells.push(hash);
          }
        }
        return { width: image.width, height: image.height, cells };
      },
      { columns: COLUMNS, rows: ROWS },
    );
    assert.ok(picture.width % COLUMNS === 0 && picture.height % ROWS === 0, `${picture.width}x${picture.height}`);
    const lookOf = new Map();
    const characterOf = new Map();
    for (let row = 0; row < LINES.length; ++row) {
      for (let column = 0; column < COLUMNS; ++column) {
        const character = screen.rows[row][column];
        const look = picture.cells[row * COLUMNS + column];
        assert.equal(lookOf.get(character) ?? look, look, `"${character}" drawn two ways (row ${row})`);
        assert.equal(characterOf.get(look) ?? character, character, `"${character}" drawn like "${characterOf.get(look)}"`);
        lookOf.set(character, look);
        characterOf.set(look, character);
      }
    }
  });

  // Its rules for every element and its :has() on the root made each change
  // in the step view restyle the whole page.
  test("keeps js-dos's stylesheet inside the screen's own shadow tree", BOUND, async () => {
    const sheets = await opened.page.evaluate(() => ({
      page: [...document.styleSheets].map((sheet) => sheet.href ?? "inline"),
      screen: [...(document.getElementById("screen").shadowRoot?.styleSheets ?? [])].map((sheet) => sheet.href),
    }));
    assert.deepEqual(
      sheets.page.filter((href) => href.includes("js-dos")),
      [],
    );
    assert.ok(
      sheets.screen.some((href) => href.endsWith("/js-dos/js-dos.css")),
      sheets.screen.join(", "),
    );
  });

  test("fetches only from its own origin, loads every emulator file it serves, logs no error", BOUND, async () => {
    const origin = new URL(server.url).origin;
    const foreign = opened.log.requests.filter((url) => !url.startsWith("data:") && new URL(url).origin !== origin);
    assert.deepEqual(foreign, []);
    assert.deepEqual(opened.log.errors, []);
    const fetched = new Set(opened.log.requests.map((url) => url.slice(origin.length + 1)));
    const served = fs.readdirSync(path.join(SITE, "js-dos"), { recursive: true, withFileTypes: true });
    const unused = served
      .filter((entry) => entry.isFile())
      .map((entry) => path.relative(SITE, path.join(entry.parentPath ?? entry.path, entry.name)))
      .filter((file) => !fetched.has(file));
    assert.deepEqual(unused, []);
  });

  // Last: it changes the screen the tests above read.
  test("leaves the DOS prompt, where ALPHAMSG typed runs it again", BOUND, async () => {
    const { page } = opened;
    await page.click("#screen");
    await page.keyboard.type("ALPHAMSG\n", { delay: 20 });
    await page.keyboard.type("SCRSAVE\n", { delay: 20 });
    // Where the prompt stands depends on when the shell took the keys; the
    // command's own line is what counts, and the five lines right after it.
    // SCRSAVE.COM rewrites the file in place, so it is read until it shows
    // that, or the bound runs out and the last screen read is the failure.
    const commandLine = padded("C:\\>ALPHAMSG");
    const shown = (rows) => {
      const typed = rows.findIndex((row) => row.toUpperCase() === commandLine);
      return typed >= 5 && LINES.every((line, i) => rows[typed + 1 + i] === padded(line));
    };
    const readWhole = () => readScreen(page).catch(() => ({ rows: ["(SCREEN.BIN half written)"] }));
    let screen = await readWhole();
    for (const deadline = Date.now() + 30000; !shown(screen.rows) && Date.now() < deadline; ) {
      await new Promise((resolve) => setTimeout(resolve, 200));
      screen = await readWhole();
    }
    assert.ok(shown(screen.rows), `no "C:\\>ALPHAMSG" and the five lines below the first run:\n${screen.rows.join("\n")}`);
    assert.deepEqual(opened.log.errors, []);
  });
});

describe("the page at a phone's width", () => {
  test("keeps the screen and the text inside the viewport", BOUND, async () => {
    // Started inside the try: a browser that cannot start must not leave
    // the server open, which keeps the test running until its timeout.
    let server;
    let browser;
    try {
      server = await serve(SITE);
      browser = await launchBrowser();
      const { page } = await openPage(browser, server.url, { viewport: PHONE, mobile: true });
      assert.equal(await waitForRun(page), "done");
      const layout = await page.evaluate(() => {
        // js-dos draws inside the screen's shadow tree.
        const find = (selector) =>
          document.querySelector(selector) ?? document.getElementById("screen").shadowRoot.querySelector(selector);
        const box = (selector) => {
          const { left, right } = find(selector).getBoundingClientRect();
          return { selector, left, right };
        };
        const lines = document.getElementById("lines");
        return {
          viewport: window.innerWidth,
          page: document.documentElement.scrollWidth,
          boxes: [box("#screen"), box("canvas"), box("#lines"), box("#status")],
          lines: { scrolled: lines.scrollWidth, shown: lines.clientWidth },
        };
      });
      assert.ok(layout.page <= PHONE.width, `the page is ${layout.page} px wide`);
      for (const { selector, left, right } of layout.boxes) {
        assert.ok(left >= 0 && right <= PHONE.width, `${selector} spans ${left}..${right} px`);
      }
      assert.ok(layout.lines.scrolled <= layout.lines.shown, "the lines need scrolling");
      // The page asks for the device's width rather than a desktop's.
      assert.equal(layout.viewport, PHONE.width);
      assert.equal(await page.textContent("#lines"), LINES.join("\n"));
    } finally {
      await browser?.close();
      server?.server.close();
    }
  });
});

describe("when the emulator cannot start", () => {
  let browser;
  before(async () => {
    browser = await launchBrowser();
  });
  after(async () => browser?.close());

  async function statusWhen(serveOptions, before) {
    const server = await serve(SITE, serveOptions);
    try {
      const { page, context } = await openPage(browser, server.url, { before });
      assert.equal(await waitForRun(page), "failed");
      const status = await page.textContent("#status");
      await context.close();
      assert.doesNotMatch(status, /\n/);
      return status;
    } finally {
      server.server.close();
    }
  }

  test("names a missing emulator file in one line", BOUND, async () => {
    const status = await statusWhen({ hidden: ["js-dos/emulators/wdosbox.wasm"] });
    assert.match(status, /^The emulated PC could not run: .*js-dos\/emulators\/wdosbox\.wasm.*404/);
  });

  test("says so in one line when the browser has no WebAssembly", BOUND, async () => {
    const status = await statusWhen({}, (page) => page.addInitScript(() => delete globalThis.WebAssembly));
    assert.match(status, /^The emulated PC could not run: .*no WebAssembly/);
  });

  // As a user who unzips the web release opens it: no module runs there.
  test("opened from disk, says in one line that it needs a web server", BOUND, async () => {
    const { page, context } = await openPage(browser, pathToFileURL(path.join(SITE, "index.html")).href);
    try {
      assert.equal(await waitForRun(page, 10000), "failed");
      const status = await page.textContent("#status");
      assert.doesNotMatch(status, /\n/);
      assert.match(status, /^This page needs a web server: .*python3 -m http\.server/);
    } finally {
      await context.close();
    }
  });
});

describe("when the emulator never answers", () => {
  const LIMIT_S = 3;
  const MARGIN_MS = 3000;
  test(`shows its one-line failure once its limit (?limit=${LIMIT_S}) passes`, BOUND, async () => {
    // DOSBox leaves where it would run RUN.BAT: the worker never answers
    // js-dos again, so the page's file reads never settle.
    const site = fs.mkdtempSync(path.join(os.tmpdir(), "alphamsg-site-"));
    let server;
    let browser;
    try {
      fs.cpSync(SITE, site, { recursive: true });
      const conf = path.join(site, "run/dosbox.conf");
      const text = fs.readFileSync(conf, "utf8");
      assert.match(text, /\[autoexec\][^]*\ncall RUN\.BAT /);
      fs.writeFileSync(conf, text.replace(/\ncall RUN\.BAT .*/, "\nexit"));
      server = await serve(site);
      browser = await launchBrowser();
      // Beside it, a limit past what a browser's timer holds (32 bits of
      // milliseconds), which must not fire at once: still waiting after.
      const { page: longer } = await openPage(browser, `${server.url}?limit=2147484`);
      const { page } = await openPage(browser, `${server.url}?limit=${LIMIT_S}`);
      assert.equal(await waitForRun(page, LIMIT_S * 1000 + MARGIN_MS), "failed");
      // From the start of navigation, as the page counts it.
      const shownAt = await page.evaluate(() => performance.now());
      const status = await page.textContent("#status");
      assert.match(status, new RegExp(`^The emulated PC could not run: .* within ${LIMIT_S} s$`));
      assert.ok(shownAt >= LIMIT_S * 1000, `failed after ${Math.round(shownAt)} ms, before the limit`);
      assert.ok(shownAt <= LIMIT_S * 1000 + MARGIN_MS, `failed after ${Math.round(shownAt)} ms`);
      assert.equal(await page.textContent("#code"), "unknown");
      assert.notEqual(await longer.evaluate(() => document.body.dataset.run), "failed", await longer.textContent("#status"));
    } finally {
      await browser?.close();
      server?.server.close();
      fs.rmSync(site, { recursive: true, force: true });
    }
  });
});
