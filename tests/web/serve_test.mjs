// SPDX-License-Identifier: MIT
// web/serve.mjs on a small site of its own, asked for paths as a browser
// or anyone else may send them: the site's files, and nothing a link in it
// leads to outside, nor a hidden file by any spelling of its path.
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { serve } from "../../web/serve.mjs";

const work = fs.mkdtempSync(path.join(os.tmpdir(), "serve-test-"));
const site = path.join(work, "site");
const outside = path.join(work, "outside");
let server;

before(async () => {
  fs.mkdirSync(path.join(site, "sub"), { recursive: true });
  fs.mkdirSync(outside);
  fs.writeFileSync(path.join(site, "index.html"), "the page\n");
  fs.writeFileSync(path.join(site, "sub", "b.txt"), "b\n");
  fs.writeFileSync(path.join(site, "trace-bios.json"), "hidden\n");
  fs.writeFileSync(path.join(outside, "secret.txt"), "secret\n");
  fs.symlinkSync(outside, path.join(site, "outside-link"));
  fs.symlinkSync(path.join(outside, "secret.txt"), path.join(site, "secret-link.txt"));
  fs.symlinkSync("../trace-bios.json", path.join(site, "sub", "hidden-link.json"));
  fs.symlinkSync("b.txt", path.join(site, "sub", "b-link.txt"));
  ({ server } = await serve(site, { hidden: ["trace-bios.json"] }));
});
after(() => {
  server?.close();
  fs.rmSync(work, { recursive: true, force: true });
});

// The request's path as sent, not as fetch would tidy it.
function get(requested, method = "GET") {
  return new Promise((resolve, reject) => {
    const request = http.request({ host: "127.0.0.1", port: server.address().port, path: requested, method }, (response) => {
      let body = "";
      response.setEncoding("utf8");
      response.on("data", (chunk) => (body += chunk));
      response.on("end", () => resolve({ status: response.statusCode, allow: response.headers.allow, body }));
    });
    request.on("error", reject);
    request.end();
  });
}

const CASES = [
  ["/", 200, "the page\n"],
  ["/index.html", 200, "the page\n"],
  ["/sub/b.txt", 200, "b\n"],
  ["/sub/b-link.txt", 200, "b\n"],
  ["/outside-link/secret.txt", 404],
  ["/secret-link.txt", 404],
  ["/%2e%2e/outside/secret.txt", 404],
  ["/sub/%2e%2e/%2e%2e/outside/secret.txt", 404],
  ["/trace-bios.json", 404],
  ["///trace-bios.json", 404],
  ["/.//trace-bios.json", 404],
  ["/sub//..//trace-bios.json", 404],
  ["/sub/%2e%2e/trace-bios.json", 404],
  ["/sub/%2e%2e//trace-bios.json", 404],
  ["/sub/hidden-link.json", 404],
  ["/missing.txt", 404],
  ["/sub", 404],
];

for (const [requested, status, body] of CASES) {
  test(`${requested} answers ${status}`, async () => {
    const answer = await get(requested);
    assert.equal(answer.status, status, `${requested}: ${answer.body}`);
    if (body !== undefined) assert.equal(answer.body, body);
  });
}

// A static site is only read: any other method is refused as such, for a
// file that is there and one that is not, and says what the site allows.
for (const method of ["POST", "PUT", "DELETE", "PATCH", "OPTIONS", "TRACE"]) {
  for (const requested of ["/index.html", "/missing.txt"]) {
    test(`${method} ${requested} answers 405`, async () => {
      const answer = await get(requested, method);
      assert.equal(answer.status, 405, `${method} ${requested}: ${answer.body}`);
      assert.equal(answer.allow, "GET, HEAD");
    });
  }
}

test("HEAD answers as GET does, without the body", async () => {
  const answer = await get("/index.html", "HEAD");
  assert.equal(answer.status, 200);
  assert.equal(answer.body, "");
});
