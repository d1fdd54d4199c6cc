// SPDX-License-Identifier: MIT
// A static file server on 127.0.0.1 for the built site: for make demo, and
// for the tests, which start it on a free port.
//
//   node web/serve.mjs DIR PORT
import { existsSync, realpathSync } from "node:fs";
import fs from "node:fs/promises";
import http from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".wasm": "application/wasm",
  ".json": "application/json",
  ".conf": "text/plain; charset=utf-8",
  ".bat": "text/plain; charset=us-ascii",
  ".txt": "text/plain; charset=utf-8",
};

// Serves root on host:port (0: any free port); paths listed in hidden
// (relative to root, with /) answer 404, as if they were missing from the
// site.
export async function serve(root, { port = 0, host = "127.0.0.1", hidden = [] } = {}) {
  const top = await fs.realpath(root);
  const server = http.createServer(async (request, response) => {
    // The site is only read.
    if (request.method !== "GET" && request.method !== "HEAD") {
      response.writeHead(405, { allow: "GET, HEAD", "content-type": "text/plain" });
      response.end("only GET and HEAD\n");
      return;
    }
    try {
      // The path as sent: as a relative URL, //x would name a host x.
      let name = decodeURIComponent(new URL(`http://site${request.url}`).pathname);
      if (name.endsWith("/")) name += "index.html";
      // The file a link leads to, held to the site's own folder as the
      // links resolve: a link inside the site may point anywhere. Hidden
      // names are compared as that file's path, so // or a link to one
      // does not get past them.
      const file = await fs.realpath(path.join(top, name));
      const inside = path.relative(top, file);
      if (inside === "" || inside === ".." || inside.startsWith(`..${path.sep}`) || path.isAbsolute(inside)) throw new Error("outside");
      if (hidden.includes(inside.split(path.sep).join("/"))) throw new Error("hidden");
      const body = await fs.readFile(file);
      response.writeHead(200, {
        "content-type": TYPES[path.extname(file).toLowerCase()] ?? "application/octet-stream",
        "cache-control": "no-cache",
      });
      response.end(request.method === "HEAD" ? undefined : body);
    } catch {
      response.writeHead(404, { "content-type": "text/plain" });
      response.end("not found\n");
    }
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, resolve);
  });
  return { server, url: `http://${host}:${server.address().port}/` };
}

// Run as a program rather than imported. A URL's pathname keeps a space or
// any non-ASCII letter percent-encoded, so the file's own name is compared.
const isMain = process.argv[1] && realpathSync(process.argv[1]) === fileURLToPath(import.meta.url);

// make demo: a server that cannot serve says why and ends with status 1.
if (isMain) {
  const [root, port] = process.argv.slice(2);
  const fail = (reason) => {
    console.error(`demo: ${reason}`);
    process.exit(1);
  };
  if (root === undefined || port === undefined) fail("usage: serve.mjs DIR PORT");
  if (!existsSync(path.join(root, "index.html"))) fail(`no site in ${root}: make web writes it`);
  try {
    const { server, url } = await serve(root, { port: Number(port) });
    server.on("error", (error) => fail(error.message));
    console.log(`Serving ${root} at ${url} (open it in a browser; Ctrl-C stops)`);
  } catch (error) {
    fail(error.code === "EADDRINUSE" ? `port ${port} is taken; try make demo PORT=another` : error.message);
  }
}
