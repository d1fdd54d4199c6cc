// SPDX-License-Identifier: MIT
// "Where did this come from?" in the step view, in headless Chromium: a
// value's chain asked by a click, by Enter and by a #step=N&why= link, its
// nodes' links to their steps (into the BIOS too), the previous and next
// accesses, on a small recording made here and on the site's own; and
// axe-core with the panel open.
import assert from "node:assert/strict";
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { launchBrowser } from "../../web/browser.mjs";
import { serve } from "../../web/serve.mjs";
import { openRecording, provenanceRecording, smallRecording, stepOf } from "./step_view_fixtures.mjs";

const repo = path.join(path.dirname(fileURLToPath(import.meta.url)), "../..");
const SITE = process.env.ALPHAMSG_SITE ?? path.join(repo, "build/web");
const AXE = path.join(repo, "web/node_modules/axe-core/axe.min.js");
const BOUND = { timeout: 120000 };
const trace = JSON.parse(fs.readFileSync(path.join(SITE, "trace.json"), "utf8"));
const siteKeeps = (trace.revision ?? 0) >= 3;
const siteOnly = { skip: siteKeeps ? false : "the site's recording keeps no links (revision 3)" };
const realBios = { skip: siteKeeps && trace.bios_part ? false : "the site's recording keeps no links, or was made without the BIOS" };
const DESKTOP = { width: 1280, height: 800 };
const PHONE = { width: 390, height: 844 };

let server;
let browser;
before(async () => {
  server = await serve(SITE);
  browser = await launchBrowser();
}, BOUND);
after(async () => {
  await browser?.close();
  server?.server.close();
});

// The small recording with its BIOS part, served in place of the site's.
async function openWithPart(options) {
  const { recording, part } = provenanceRecording({ bios: true });
  const body = JSON.stringify(part);
  recording.bios_part = { file: "trace-bios.json", bytes: Buffer.byteLength(body), sha256: crypto.createHash("sha256").update(body).digest("hex") };
  return openRecording(browser, server.url, { recording, biosPart: body, ...options });
}

// The panel's words once a chain is drawn.
async function answer(page) {
  await page.waitForFunction(() => document.querySelector(".steps-why-chain li") || /does not keep/.test(document.querySelector(".steps-why-question").textContent), null, { timeout: 20000 });
  return page.evaluate(() => ({
    question: document.querySelector(".steps-why-question").textContent,
    nodes: [...document.querySelectorAll(".steps-why-chain > li")].map((li) => li.textContent),
    access: document.querySelector(".steps-why-access").textContent,
    why: document.querySelector(".steps-why-panel").dataset.why,
  }));
}

const state = (page) =>
  page.evaluate(() => {
    const root = document.getElementById("steps");
    return { step: Number(root.dataset.step), bios: root.dataset.bios === undefined ? null : Number(root.dataset.bios) };
  });

describe("on a small recording", () => {
  test("a click on a screen cell gives the chain back to the image's byte", BOUND, async () => {
    const { page, context } = await openRecording(browser, server.url, { recording: provenanceRecording().recording, step: 7 });
    try {
      await page.locator('.steps-screen-row[data-row="0"]').click({ position: { x: 2, y: 4 } });
      const { question, nodes } = await answer(page);
      assert.match(question, /^Where B800:0000 \(the screen's row 0, column 0, its character\) = 48h 'H' came from, after step 7:$/);
      assert.equal(nodes.length, 3, nodes.join("\n"));
      assert.match(nodes[0], /^Step 4 int 0x10 at 1000:0107, tele\.asm line 5: wrote B800:0000 .*= 48h 'H'\. No PC code runs in a call on the model BIOS: the INT step itself wrote it/);
      assert.match(nodes[1], /^Step 2 mov al, byte ptr \[si\] at 1000:0103, tele\.asm line 3: wrote AL = 48h 'H'/);
      assert.equal(nodes[2], "1000:0120 = 48h 'H': a byte of the image: MSG1's first byte, messages.cpp line 1.");
      // A node opens to all it was made from, address inputs too.
      await page.locator(".steps-why-more").nth(1).click();
      const inputs = await page.locator(".steps-why-inputs").nth(1).textContent();
      assert.match(inputs, /1000:0120 = 48h 'H', a byte of the image: MSG1's first byte/);
      assert.match(inputs, /its address from SI = 0120h, as step 1 left it; DS = 1000h, set before the first step by DOS's loader/);
      // Its link goes to its step, and the panel stays.
      await page.locator(".steps-why-go").nth(1).click();
      assert.equal(await stepOf(page), 2);
      assert.equal((await answer(page)).nodes.length, 3);
    } finally {
      await context.close();
    }
  });

  test("Enter on a flag asks about it, and the accesses around it step to the next read", BOUND, async () => {
    const { page, context } = await openRecording(browser, server.url, { recording: provenanceRecording().recording, step: 5 });
    try {
      await page.focus('.steps-flag[data-flag="ZF"]');
      await page.keyboard.press("Enter");
      const { question, nodes, access } = await answer(page);
      assert.match(question, /Where ZF = 0 \(clear\) came from, after step 5:/);
      assert.match(nodes[0], /^Step 5 dec si at 1000:0109, tele\.asm line 6: wrote ZF = 0/);
      assert.match(access, /Previous write: none.*Next read: step 6.*Next write: none/);
      await page.getByRole("button", { name: "Next read: step 6" }).click();
      await page.waitForFunction(() => document.getElementById("steps").dataset.step === "6");
      assert.match((await answer(page)).question, /ZF = 0 \(clear\) came from, after step 6/);
      await page.waitForFunction(() => location.hash === "#step=6&why=ZF");
    } finally {
      await context.close();
    }
  });

  test("a #step=N&why= link opens the panel, and the address keeps it", BOUND, async () => {
    const { page, context } = await openRecording(browser, server.url, { recording: provenanceRecording().recording, step: "7&why=screen:0,0" });
    try {
      const { nodes, why } = await answer(page);
      assert.equal(why, "screen:0,0");
      assert.equal(nodes.length, 3);
      await page.waitForFunction(() => location.hash === "#step=7&why=screen:0,0");
      // A location a link cannot name is said, and the step shown.
      await page.evaluate(() => (location.hash = "#step=5&why=AX"));
      await page.waitForFunction(() => /AX is two locations here: ask for AL or AH/.test(document.querySelector("#steps .steps-note").textContent));
      assert.equal(await stepOf(page), 5);
    } finally {
      await context.close();
    }
  });

  test("Enter on a dump byte and Space on a screen cell, picked by the arrows, ask about them", BOUND, async () => {
    const { page, context } = await openRecording(browser, server.url, { recording: provenanceRecording().recording, step: 3 });
    try {
      await page.focus(".steps-memory");
      // The first byte picked, then 32 on: the text's first byte.
      for (const key of ["ArrowRight", "ArrowDown", "ArrowDown", "ArrowRight", "ArrowLeft"]) await page.keyboard.press(key);
      await page.keyboard.press("Enter");
      assert.equal(await stepOf(page), 3, "the arrows stepped the run");
      assert.match((await answer(page)).nodes[0], /^1000:0120 = 48h 'H': a byte of the image: MSG1's first byte/);
      // The screen's first cell, picked by the first arrow, after the INT.
      await page.goto(`${server.url}#step=5`);
      await page.focus(".steps-screen");
      await page.keyboard.press("ArrowUp");
      await page.keyboard.press(" ");
      await page.waitForFunction(() => document.querySelector(".steps-why-panel").dataset.why === "screen:0,0");
      assert.equal(await stepOf(page), 5, "the arrows stepped the run");
      assert.match((await answer(page)).nodes[0], /^Step 4 int 0x10/);
    } finally {
      await context.close();
    }
  });

  test("a node inside the BIOS links to its BIOS step", BOUND, async () => {
    const { page, context } = await openWithPart({ step: "7&why=B800:0000" });
    try {
      const { nodes } = await answer(page);
      assert.equal(nodes.length, 4, nodes.join("\n"));
      assert.match(nodes[0], /^Step 4 int 0x10 .*wrote B800:0000/);
      assert.match(nodes[1], /^BIOS step 2 of step 4's INT 10h stosb byte ptr es:\[di\], al at F000:F066, video\.inc line 2: wrote B800:0000/);
      assert.match(nodes[2], /^Step 2 mov al/);
      await page.locator(".steps-why-go").nth(1).click();
      await page.waitForFunction(() => document.getElementById("steps").dataset.bios === "1", null, { timeout: 20000 });
      assert.deepEqual(await state(page), { step: 4, bios: 1 });
    } finally {
      await context.close();
    }
  });

  test("a recording that keeps no links says so, for a register and a stack word", BOUND, async () => {
    const { page, context } = await openRecording(browser, server.url, { recording: smallRecording(), step: 7 });
    try {
      await page.locator('.steps-registers button[data-why="SI"]').click();
      assert.match((await answer(page)).question, /SI = 0120h, after step 7: this recording \(revision 1\) does not keep where values came from/);
      // A stack word asks about its low byte: the local's 41h.
      await page.locator(".steps-stack .steps-word").first().click();
      assert.match((await answer(page)).question, /^1000:01FC = 41h 'A', after step 7: this recording/);
      assert.equal(await page.evaluate(() => document.querySelector(".steps-why-panel").dataset.why), "1000:01FC");
    } finally {
      await context.close();
    }
  });
});

describe("the recording's own examples, on the site's recording", realBios, () => {
  const last = trace.steps.length;
  const teletype = trace.calls.find((call) => call.int === 0x10 && call.ax >> 8 === 0x0e).step;
  const jne = trace.steps.findIndex((step) => trace.code[step.code].asm.startsWith("jne")) + 1;

  test("the A at B800:0000 at the end, from a link: the BIOS's stosb, AL from sub ax, si, 5Bh and SI from mov si, 0x1a", BOUND, async () => {
    const { page, context } = await openRecording(browser, server.url, { step: `${last}&why=B800:0000` });
    try {
      const { question, nodes } = await answer(page);
      assert.match(question, new RegExp(`^Where B800:0000 \\(the screen's row 0, column 0, its character\\) = 41h 'A' came from, after step ${last.toLocaleString("en-US")}:$`));
      assert.match(nodes[0], new RegExp(`^Step ${teletype} int 0x10 at 1000:[0-9A-F]{4}, outchar\\.cpp line \\d+: wrote B800:0000`));
      assert.match(nodes[1], new RegExp(`^BIOS step \\d+ of step ${teletype}'s INT 10h stosb byte ptr es:\\[di\\], al at F000:[0-9A-F]{4}, video\\.inc line \\d+: wrote B800:0000 .* = 41h 'A', from AL\\.`));
      const sub = nodes.findIndex((node) => /^Step \d+ sub ax, si at 1000:[0-9A-F]{4}, start\.cpp line 25: wrote AL = 41h 'A', from AL and SI\./.test(node));
      assert.ok(sub > 1, nodes.join("\n"));
      assert.match(nodes.at(-1), /^Step \d+ mov ax, 0x5b at 1000:[0-9A-F]{4}, start\.cpp line 25: wrote AL = 5Bh '\[', from a constant in the instruction: 5Bh\./);
      // sub's node opens to SI = 1Ah as mov si, 0x1a left it.
      await page.locator(".steps-why-more").nth(sub).click();
      const inputs = await page.locator(".steps-why-inputs").nth(sub).textContent();
      assert.match(inputs, /SI = 001Ah, as step 12 left it/);
      await page.locator(".steps-why-inputs").nth(sub).getByRole("button", { name: "step 12" }).click();
      assert.equal(await stepOf(page), 12);
      assert.match(await page.textContent(".steps-code-panel [aria-current=step]"), /mov si, 0x1a/);
      // The stosb's link goes into the BIOS, at that BIOS step.
      const k = Number(/^BIOS step (\d+)/.exec(nodes[1])[1]);
      await page.locator(".steps-why-go").nth(1).click();
      await page.waitForFunction(() => document.getElementById("steps").dataset.bios !== undefined, null, { timeout: 30000 });
      assert.deepEqual(await state(page), { step: teletype, bios: k - 1 });
      assert.match(await page.textContent(".steps-code-panel [aria-current=step]"), /stosb/);
    } finally {
      await context.close();
    }
  });

  test("the T at screen:1,0, from a click on the screen: back to MSG1's first byte, a byte of the image", BOUND, async () => {
    const { page, context } = await openRecording(browser, server.url, { step: last });
    try {
      await page.locator('.steps-screen-row[data-row="1"]').click({ position: { x: 1, y: 2 } });
      const { nodes, why } = await answer(page);
      assert.equal(why, "screen:1,0");
      assert.ok(nodes.some((node) => /^Step \d+ mov al, byte ptr \[si\] at 1000:[0-9A-F]{4}, msgdisp\.cpp line \d+: wrote AL = 54h 'T'/.test(node)), nodes.join("\n"));
      assert.equal(nodes.at(-1), "1000:0167 = 54h 'T': a byte of the image: MSG1's first byte, messages.cpp line 8.");
    } finally {
      await context.close();
    }
  });

  test("the ZF the alphabet loop's jne reads, from Enter: dec si; and its next write", BOUND, async () => {
    const { page, context } = await openRecording(browser, server.url, { step: jne });
    try {
      await page.focus('.steps-flag[data-flag="ZF"]');
      await page.keyboard.press("Enter");
      const { nodes, access } = await answer(page);
      assert.match(nodes[0], new RegExp(`^Step ${jne - 1} dec si at 1000:[0-9A-F]{4}, start\\.cpp line 26: wrote ZF = 0 \\(clear\\), from SI\\.`));
      const next = /Next write: step (\d+)/.exec(access);
      assert.ok(next, access);
      await page.getByRole("button", { name: /^Next write: step/ }).click();
      await page.waitForFunction((n) => document.getElementById("steps").dataset.step === n, next[1]);
      assert.match(await page.textContent(".steps-code-panel [aria-current=step]"), /sub ax, si/);
    } finally {
      await context.close();
    }
  });

  test("the cursor at 0040:0050 after the first teletype call: the BIOS's own steps, back to the cursor it read", BOUND, async () => {
    const { page, context } = await openRecording(browser, server.url, { step: `${teletype}&why=0040:0050` });
    try {
      const { nodes } = await answer(page);
      assert.match(nodes[0], new RegExp(`^Step ${teletype} int 0x10 .*wrote 0040:0050 = 01h`));
      assert.ok(nodes.slice(1, -1).every((node) => node.startsWith(`BIOS step `)), nodes.join("\n"));
      assert.equal(nodes.at(-1), "0040:0050 = 00h: set before the first step by the BIOS's own set-up.");
    } finally {
      await context.close();
    }
  });
});

describe("axe-core with the panel open", () => {
  const views = [
    ["the small recording", () => openRecording(browser, server.url, { recording: provenanceRecording().recording, step: "7&why=screen:0,0", viewport: DESKTOP })],
    ["the small recording at a phone's width", () => openRecording(browser, server.url, { recording: provenanceRecording().recording, step: "7&why=screen:0,0", viewport: PHONE })],
    ["inside the BIOS", () => openWithPart({ step: "4&bios=2&why=B800:0000", viewport: DESKTOP })],
    ["inside the BIOS at a phone's width", () => openWithPart({ step: "4&bios=2&why=B800:0000", viewport: PHONE })],
  ];
  if (siteKeeps && trace.bios_part) {
    const teletype = trace.calls.find((call) => call.int === 0x10 && call.ax >> 8 === 0x0e).step;
    for (const [where, viewport] of [["", DESKTOP], [" at a phone's width", PHONE]]) {
      views.push([`the site's recording${where}`, () => openRecording(browser, server.url, { step: `${trace.steps.length}&why=screen:1,0`, viewport })]);
      views.push([`the site's recording inside the BIOS${where}`, () => openRecording(browser, server.url, { step: `${teletype}&bios=128&why=B800:0000`, viewport })]);
    }
  }
  for (const [what, open] of views) {
    test(what, BOUND, async () => {
      const { page, context } = await open();
      try {
        await answer(page);
        await page.locator(".steps-why-more").first().click();
        await page.addScriptTag({ path: AXE });
        const violations = await page.evaluate(async () => {
          const result = await globalThis.axe.run(document.getElementById("steps"));
          return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => `${n.target.join(" ")} ${n.failureSummary}`).join("; ")}`);
        });
        assert.deepEqual(violations, []);
      } finally {
        await context.close();
      }
    });
  }
});
