// SPDX-License-Identifier: MIT
// Loads the step view once the emulated PC's run has shown its five lines
// (or failed), or sooner when asked, so that its code and recording never
// hold up the run. main.js says how the run goes in body's data-run.
import { styleSheet } from "./style_sheet.js";

const root = document.getElementById("steps");
const status = document.getElementById("steps-status");
let started = null;

function start() {
  started ??= Promise.all([import("./stepview.js"), styleSheet("stepview.css"), styleSheet("highlight/github.min.css")])
    .then(([{ startStepView }]) => startStepView(root))
    .then((view) => {
      // For tests and the benchmark, and for a visitor's console.
      globalThis.alphamsgStepView = view;
      document.body.dataset.steps = "ready";
    })
    .catch((error) => {
      // A view that failed half built goes, so that the message shows.
      if (!root.contains(status)) root.replaceChildren(root.querySelector("h2"), status);
      status.textContent = `The step view could not load: ${error.message}`;
      document.body.dataset.steps = "failed";
    });
  return started;
}

document.getElementById("steps-load").addEventListener("click", start);
// A run that fails at once may have said so before this script ran.
const ranOrFailed = () => ["done", "failed"].includes(document.body.dataset.run);
if (ranOrFailed()) {
  start();
} else {
  const watch = new MutationObserver(() => {
    if (ranOrFailed()) {
      watch.disconnect();
      start();
    }
  });
  watch.observe(document.body, { attributes: true, attributeFilter: ["data-run"] });
}
