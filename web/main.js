// SPDX-License-Identifier: MIT
// Runs ALPHAMSG.COM in js-dos (DOSBox's own BIOS and DOS) and puts what it
// left on the emulated screen, and its return code, beside the screen.
//
// run/RUN.BAT runs the program, then run/SCRSAVE.COM, which saves the text
// screen and the cursor to SCREEN.BIN, and then records ERRORLEVEL in
// ERRLEVEL.TXT; the page reads both files back through js-dos's file API.
import { CP437 } from "./cp437.js";
import { styleSheet } from "./style_sheet.js";

// Long enough for a slow phone; past it the page says the run did not finish.
// ?limit=SECONDS makes it shorter, for the tests.
// A browser keeps a timer's delay in 32 bits: a longer one fires at once.
const askedLimit = Number(new URLSearchParams(location.search).get("limit"));
const RUN_LIMIT_MS = Math.min((askedLimit > 0 ? askedLimit : 60) * 1000, 2 ** 31 - 1);
const POLL_MS = 50;
const COLUMNS = 80;
const ROWS = 25;

const page = {
  screen: document.getElementById("screen"),
  status: document.getElementById("status"),
  lines: document.getElementById("lines"),
  code: document.getElementById("code"),
};

function say(text, state) {
  page.status.textContent = text;
  document.body.dataset.run = state;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function fetchFile(path) {
  let response;
  try {
    response = await fetch(path);
  } catch {
    throw new Error(`${path} could not be fetched`);
  }
  if (!response.ok) throw new Error(`${path} is missing (HTTP ${response.status})`);
  return new Uint8Array(await response.arrayBuffer());
}

function loadScript(src, id) {
  return new Promise((resolve, reject) => {
    const script = document.createElement("script");
    if (id) script.id = id;
    script.src = src;
    script.onload = resolve;
    script.onerror = () => reject(new Error(`${src} is missing or did not load`));
    document.head.append(script);
  });
}

// js-dos's player lives in the screen's own shadow tree, with its
// stylesheet: that sheet styles every element and tests the root with
// :has(), and in the document it made each change to the step view
// restyle the whole page.
async function playerBox() {
  const shadow = page.screen.attachShadow({ mode: "open" });
  await styleSheet("js-dos/js-dos.css", shadow);
  const player = Object.assign(document.createElement("div"), { className: "player" });
  player.style.cssText = "width: 100%; height: 100%";
  shadow.append(player);
  return player;
}

// Starts js-dos on the files and resolves with its command interface.
async function startEmulator(files, dosboxConf) {
  const player = await playerBox();
  await loadScript("js-dos/js-dos.js");
  // Loaded here rather than by js-dos (which reuses a script with this id),
  // so that a backend that fails to start can be reported: js-dos itself
  // shows that only inside its own window.
  await loadScript("js-dos/emulators/emulators.js", "emulators-js");
  const emulators = globalThis.emulators;
  // Absolute: the worker resolves it against its own address.
  const pathPrefix = new URL("js-dos/emulators/", document.baseURI).href;
  emulators.pathPrefix = pathPrefix;
  return new Promise((resolve, reject) => {
    for (const backend of ["dosboxWorker", "dosboxDirect"]) {
      const start = emulators[backend].bind(emulators);
      emulators[backend] = (...args) =>
        start(...args).catch((error) => {
          reject(error);
          throw error;
        });
    }
    globalThis.Dos(player, {
      dosboxConf,
      initFs: files,
      pathPrefix,
      autoStart: true,
      kiosk: true,
      onEvent(event, ci) {
        if (event === "ci-ready") resolve(ci);
      },
    });
  });
}

// js-dos hands every key pressed anywhere in the window to DOSBox and
// cancels it, Tab too, which would leave the page's links and the step view
// without keys. They are DOS's only with the focus on its screen (a click
// or Tab puts it there), and Tab always moves on, so the screen holds no
// keyboard user in.
for (const type of ["keydown", "keyup"]) {
  document.addEventListener(type, (event) => {
    if (event.key === "Tab" || !page.screen.contains(event.target)) event.stopPropagation();
  });
}

async function hasFile(ci, name) {
  const root = await ci.fsTree();
  return (root.nodes ?? []).some((node) => node.name === name);
}

// The limit holds for the whole run, whatever the page is waiting on: when
// the emulator's worker never answers, js-dos's promises never settle.
let limitPassed = false;
let limitTimer;
const limit = new Promise((_, reject) => {
  limitTimer = setTimeout(() => {
    limitPassed = true;
    const what = document.body.dataset.run === "running" ? "the program did not finish" : "the emulated PC did not start";
    reject(new Error(`${what} within ${RUN_LIMIT_MS / 1000} s`));
  }, RUN_LIMIT_MS);
});

// After each wait: once the limit has passed and the page has said so, a
// wait that ends late changes nothing on it.
function onTime(value) {
  if (limitPassed) throw new Error("past the limit");
  return value;
}

// Waits for RUN.BAT to finish; a missing file must not be read (js-dos
// throws in the page for it).
async function readRun(ci) {
  for (;;) {
    if (onTime(await hasFile(ci, "ERRLEVEL.TXT"))) {
      const errorlevel = new TextDecoder().decode(onTime(await ci.fsReadFile("ERRLEVEL.TXT")));
      // ECHO writes its line and CR LF; until then the file is not complete.
      if (errorlevel.endsWith("\r\n")) {
        return { errorlevel: errorlevel.trim(), screen: onTime(await ci.fsReadFile("SCREEN.BIN")) };
      }
    }
    onTime(await sleep(POLL_MS));
  }
}

// SCREEN.BIN: cursor column and row, then 80x25 cells of character and
// attribute. The lines are the rows above the cursor, trailing blanks cut.
function screenLines(bytes) {
  if (bytes.length !== 2 + COLUMNS * ROWS * 2) throw new Error("SCREEN.BIN has the wrong size");
  const cursorRow = bytes[1];
  const lines = [];
  for (let row = 0; row < cursorRow && row < ROWS; ++row) {
    let line = "";
    for (let column = 0; column < COLUMNS; ++column) {
      line += CP437[bytes[2 + (row * COLUMNS + column) * 2]];
    }
    lines.push(line.replace(/ +$/, ""));
  }
  return lines;
}

async function main() {
  say("Starting the emulated PC…", "starting");
  if (typeof WebAssembly !== "object") {
    throw new Error("this browser has no WebAssembly, which the emulator needs");
  }
  const [program, batch, saver, conf] = onTime(
    await Promise.all(["ALPHAMSG.COM", "run/RUN.BAT", "run/SCRSAVE.COM", "run/dosbox.conf"].map(fetchFile)),
  );
  const files = [
    { path: "ALPHAMSG.COM", contents: program },
    { path: "RUN.BAT", contents: batch },
    { path: "SCRSAVE.COM", contents: saver },
  ];
  const ci = onTime(await startEmulator(files, new TextDecoder().decode(conf)));
  // For tests, and for a visitor's console.
  globalThis.alphamsgCommandInterface = ci;
  say("Running ALPHAMSG.COM…", "running");
  const run = await readRun(ci);
  page.lines.textContent = screenLines(run.screen).join("\n");
  page.code.textContent = run.errorlevel === "0" ? "0" : "not 0";
  performance.mark("alphamsg-lines");
  say(
    run.errorlevel === "0"
      ? "ALPHAMSG.COM ran and ended with return code 0."
      : "ALPHAMSG.COM ran and ended with a return code other than 0.",
    "done",
  );
}

Promise.race([main(), limit])
  .finally(() => clearTimeout(limitTimer))
  .catch((error) => {
    page.code.textContent = "unknown";
    // Addresses on this site read shorter without its origin.
    const message = String(error.message).replaceAll(new URL(".", document.baseURI).href, "");
    say(`The emulated PC could not run: ${message}`, "failed");
  });
