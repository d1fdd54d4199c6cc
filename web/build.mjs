// SPDX-License-Identifier: MIT
// Writes the static site: the page, the js-dos files it loads, the files
// for the run, and the files to download (the first named ALPHAMSG.COM is
// also the one the page runs), and the step view with the recording of
// that ALPHAMSG.COM's run, made by the recorder.
//
//   node web/build.mjs --out DIR --scrsave SCRSAVE.COM --trace RECORDER DOWNLOAD...
import { execFileSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";
import { build, transformSync } from "esbuild";

// A URL's pathname keeps a space or any non-ASCII letter percent-encoded.
const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.join(here, "..");
const jsdos = path.join(here, "node_modules", "js-dos");

// Only what the page loads: js-dos's player and its DOSBox backend. Its
// npm package ships no licence text; GPL-2.0 asks that one goes with it,
// beside the folder, which holds only what the page loads.
const JSDOS_LICENCE = "GPL-2.0.txt";
const JSDOS_FILES = [
  "js-dos.js",
  "js-dos.css",
  "emulators/emulators.js",
  "emulators/wdosbox.js",
  "emulators/wdosbox.wasm",
];

// The step view's own files, and the syntax colouring it uses. Its
// controller and its panels (step/*.js) are bundled into stepview.js; the
// files it imports beside them stay files of their own, as the page loads
// them.
const STEP_VIEW_FILES = ["stepview_start.js", "trace_model.js", "recording_check.js", "stepview.css"];
const STEP_VIEW_BUNDLE = "stepview.js";
const BESIDE_BUNDLE = /^(?:trace_model\.js|recording_check\.js|cp437\.js|highlight\/.*)$/;
const highlight = path.join(here, "node_modules", "@highlightjs", "cdn-assets");
const HIGHLIGHT_FILES = [
  ["es/core.min.js", "core.min.js"],
  ["es/languages/cpp.min.js", "cpp.min.js"],
  ["es/languages/x86asm.min.js", "x86asm.min.js"],
  ["styles/github.min.css", "github.min.css"],
  ["LICENSE", "LICENSE"],
];
const RECORDER_LIMIT_MS = 60000;
// The run from the screen's last row, beside the run from the top.
const LAST_ROW_RUN = { name: "last", file: "trace-last.json", biosFile: "trace-last-bios.json", start: ["--start-row", "24"] };

const DESCRIPTIONS = {
  ".com": "the DOS program, for any 8086-family PC",
  ".zip": "the 1.44 MB boot floppy with the program on it, zipped: unzip it, then boot alphamsg.img as drive A: in any PC emulator, or write it to a floppy",
};

const { values, positionals: downloads } = parseArgs({
  options: { out: { type: "string" }, scrsave: { type: "string" }, trace: { type: "string" } },
  allowPositionals: true,
});
if (!values.out || !values.scrsave || !values.trace || downloads.length === 0) {
  console.error("usage: build.mjs --out DIR --scrsave SCRSAVE.COM --trace RECORDER DOWNLOAD...");
  process.exit(2);
}
const program = downloads.find((file) => path.basename(file) === "ALPHAMSG.COM");
if (!program) {
  console.error("build.mjs: ALPHAMSG.COM must be among the downloads: the page runs it");
  process.exit(2);
}
const out = values.out;

function copy(from, to) {
  fs.mkdirSync(path.dirname(to), { recursive: true });
  fs.copyFileSync(from, to);
}

// The page's own scripts and styles, minified as a visitor downloads them:
// the same bytes from the same source, its licence line kept at the top.
function copyMinified(from, to) {
  const loader = path.extname(from) === ".css" ? "css" : "js";
  const { code } = transformSync(fs.readFileSync(from, "utf8"), {
    loader,
    minify: true,
    legalComments: "none",
    banner: loader === "css" ? "/* SPDX-License-Identifier: MIT */" : "// SPDX-License-Identifier: MIT",
    ...(loader === "js" ? { format: "esm", target: "es2022" } : {}),
  });
  fs.mkdirSync(path.dirname(to), { recursive: true });
  fs.writeFileSync(to, code);
}

// stepview.js and the panels it imports, as one minified module; an import
// of a file the site serves on its own stays an import of that file.
async function bundleStepView(to) {
  const beside = {
    name: "beside",
    setup(builder) {
      builder.onResolve({ filter: /\.js$/ }, ({ path: imported, resolveDir, kind }) => {
        if (kind === "entry-point") return undefined;
        const name = path.relative(here, path.resolve(resolveDir, imported)).split(path.sep).join("/");
        return BESIDE_BUNDLE.test(name) ? { path: `./${name}`, external: true } : undefined;
      });
    },
  };
  await build({
    entryPoints: [path.join(here, STEP_VIEW_BUNDLE)],
    outfile: to,
    bundle: true,
    plugins: [beside],
    minify: true,
    legalComments: "none",
    banner: { js: "// SPDX-License-Identifier: MIT" },
    format: "esm",
    target: "es2022",
    logLevel: "warning",
  });
}

function escapeHtml(text) {
  return text.replace(/[&<>"]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" })[c]);
}

function fill(html, placeholder, text) {
  const marker = `<!-- ${placeholder} -->`;
  if (!html.includes(marker)) throw new Error(`index.html has no ${marker}`);
  // A function's result goes in as it is: a string would have its $& or $'
  // read as a pattern.
  return html.replace(marker, () => text);
}

// The open 8088 BIOS's folder where tools/pc-bios finds it built, else
// null: the site then records the run on the model BIOS, with no BIOS part.
function realBios() {
  try {
    return execFileSync(path.join(repo, "tools/pc-bios"), ["--find"], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] }).trim();
  } catch {
    return null;
  }
}

const sha256Of = (file) => crypto.createHash("sha256").update(fs.readFileSync(file)).digest("hex");

// The step view's data: the recorder's run of the very image the page
// offers, which the file names by its sha256. On the real BIOS where it is
// built, its part (every instruction the BIOS ran) goes beside it, which
// the program's part names by its sha256 and the page loads only when a
// call is entered. `start` is the recorder's options for where the run
// starts on the screen.
function recordRun(image, file, biosFile, start = []) {
  const args = biosFile ? [...start, "--bios", "real", "--json", file, "--bios-json", biosFile, image] : [...start, "--json", file, image];
  execFileSync(values.trace, args, { stdio: ["ignore", "inherit", "inherit"], timeout: RECORDER_LIMIT_MS });
  const recording = JSON.parse(fs.readFileSync(file, "utf8"));
  const sha256 = sha256Of(image);
  if (recording.image?.sha256 !== sha256) throw new Error(`${file} records an image with sha256 ${recording.image?.sha256}, not ${image}'s ${sha256}`);
  if (biosFile) {
    const part = recording.bios_part;
    if (part?.file !== path.basename(biosFile) || part?.sha256 !== sha256Of(biosFile)) {
      throw new Error(`${file} does not name ${biosFile} by its name and sha256`);
    }
  }
}

fs.rmSync(out, { recursive: true, force: true });
fs.mkdirSync(out, { recursive: true });

for (const file of JSDOS_FILES) copy(path.join(jsdos, "dist", file), path.join(out, "js-dos", file));
copy(path.join(here, JSDOS_LICENCE), path.join(out, "js-dos-COPYING.txt"));
const jsdosVersion = JSON.parse(fs.readFileSync(path.join(jsdos, "package.json"), "utf8")).version;

// The run: DOSBox's settings from the one place the DOSBox scripts use.
copy(path.join(repo, "tests/dos/dosbox/RUN.BAT"), path.join(out, "run/RUN.BAT"));
copy(values.scrsave, path.join(out, "run/SCRSAVE.COM"));
execFileSync("bash", ["-c", '. "$0"; write_dosbox_conf "$1" .', path.join(repo, "tools/dosbox-conf"),
  path.join(out, "run/dosbox.conf")], { input: "call RUN.BAT ALPHAMSG.COM TOP\n" });

// A disk image is offered zipped: nearly all of it is zeros. The zip is
// dated as everything else the build writes, by the last commit.
const sourceDate = execFileSync(path.join(repo, "tools/source-date"), { encoding: "utf8" }).trim();
const items = downloads.map((file) => {
  let name = path.basename(file);
  if (path.extname(name).toLowerCase() === ".img") {
    name += ".zip";
    execFileSync(path.join(repo, "tools/fixed-zip"), [path.join(out, name), sourceDate, file]);
  } else {
    copy(file, path.join(out, name));
  }
  const bytes = fs.statSync(path.join(out, name)).size.toLocaleString("en-US");
  const description = DESCRIPTIONS[path.extname(name).toLowerCase()] ?? "a file";
  return `<li><a href="${escapeHtml(name)}" download>${escapeHtml(name)}</a>: ${description}, ${bytes} bytes</li>`;
});

for (const file of ["main.js", "cp437.js", "style_sheet.js", "style.css", ...STEP_VIEW_FILES]) copyMinified(path.join(here, file), path.join(out, file));
await bundleStepView(path.join(out, STEP_VIEW_BUNDLE));
for (const [from, to] of HIGHLIGHT_FILES) copy(path.join(highlight, from), path.join(out, "highlight", to));
const bios = realBios();
// The runs the step view offers, by the name its links give them: the
// file of each, for the page to fetch when the run is chosen.
const runs = { top: "trace.json" };
if (bios) {
  // The BIOS part holds lines of the BIOS's source, under its own licence.
  copy(path.join(bios, "LICENSE.txt"), path.join(out, "bios-COPYING.txt"));
  recordRun(program, path.join(out, "trace.json"), path.join(out, "trace-bios.json"));
  // From the screen's last row every LF scrolls: the BIOS's own scroll
  // is what this run shows, so it is recorded only on the real BIOS.
  const { name, file, biosFile, start } = LAST_ROW_RUN;
  recordRun(program, path.join(out, file), path.join(out, biosFile), start);
  runs[name] = file;
} else {
  // Said already, in one line, by tools/pc-bios when the build was configured.
  recordRun(program, path.join(out, "trace.json"));
}
let html = fs.readFileSync(path.join(here, "index.html"), "utf8");
html = fill(html, "downloads", items.join("\n"));
// Read by the step view from the page itself, so that it fetches nothing
// more before a run is chosen; a "<" would end the script element.
html = fill(html, "step runs", JSON.stringify(runs).replaceAll("<", "\\u003c"));
html = fill(html, "js-dos version", jsdosVersion);
fs.writeFileSync(path.join(out, "index.html"), html);

let total = 0;
let count = 0;
for (const entry of fs.readdirSync(out, { recursive: true, withFileTypes: true })) {
  if (entry.isFile()) {
    total += fs.statSync(path.join(entry.parentPath ?? entry.path, entry.name)).size;
    ++count;
  }
}
console.log(`web: wrote ${out}/: ${count} files, ${total} bytes`);
