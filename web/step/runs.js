// SPDX-License-Identifier: MIT
// Which recorded run the view steps through: the run from the top of a
// cleared screen, or the one from its last row, where every line feed
// scrolls. The site names each run's file in the page itself, so that
// nothing more is fetched before a run is chosen.
import { element, setText } from "./dom.js";

export const FIRST_RUN = "top";

// Each run by the name its links give it, and as the choice says it.
export const RUNS = {
  top: "from the top",
  last: "from the last row (every line feed scrolls)",
};

// The runs the site carries, from the page: name -> file. A page that
// names none has the run from the top alone.
export function readRuns(document) {
  const named = document.getElementById("steps-runs");
  const files = named ? JSON.parse(named.textContent) : {};
  return { [FIRST_RUN]: "trace.json", ...files };
}

export class RunChoice {
  // files: the runs the site carries; choose(name) is called when the
  // learner picks one. With one run there is nothing to choose: only the
  // sentence that says why is shown.
  constructor(files, choose) {
    this.about = element("p", { class: "steps-run-about", id: "steps-run-about" });
    this.radios = {};
    const offered = Object.keys(RUNS).filter((name) => files[name]);
    if (offered.length < 2) {
      this.node = element("div", { class: "steps-runs" }, this.about);
      return;
    }
    const group = element("fieldset", { class: "steps-run-choice", "aria-describedby": "steps-run-about" }, element("legend", { text: "The run:" }));
    for (const name of offered) {
      const radio = element("input", { type: "radio", name: "steps-run", value: name, id: `steps-run-${name}` });
      radio.addEventListener("change", () => {
        if (radio.checked) choose(name);
      });
      group.append(element("label", { for: radio.id }, radio, RUNS[name]));
      this.radios[name] = radio;
    }
    this.node = element("div", { class: "steps-runs" }, group, this.about);
  }

  // The run shown, checked, and what it differs in (none: nothing said).
  show(name, about) {
    const radio = this.radios[name];
    if (radio && !radio.checked) radio.checked = true;
    if (about === undefined) return;
    setText(this.about, about);
    this.about.hidden = !about;
  }
}
