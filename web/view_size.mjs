// SPDX-License-Identifier: MIT
// What the step view's code weighs gzipped, as a visitor downloads it from
// the built site: for its test and for make bench-web. The recording has a
// budget of its own, held where the recorder writes it.
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";

export const VIEW_BUDGET_BYTES = 60 * 1024;

const VIEW_FILES = [
  "stepview_start.js",
  "style_sheet.js",
  "stepview.js",
  "trace_model.js",
  "recording_check.js",
  "cp437.js",
  "stepview.css",
  "highlight/core.min.js",
  "highlight/cpp.min.js",
  "highlight/x86asm.min.js",
  "highlight/github.min.css",
];

export function viewBytesGzipped(site) {
  let bytes = 0;
  for (const file of VIEW_FILES) bytes += zlib.gzipSync(fs.readFileSync(path.join(site, file)), { level: 9 }).length;
  return bytes;
}
