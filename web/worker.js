// Runs the command-line tool, compiled to WebAssembly, off the page's own
// thread: each split starts a fresh instance of the tool (its main() runs
// once, as on the command line) on the file written into its memory, and
// sends back its CSV, its charts, its exit status and its messages.
// The module is compiled once, when the page loads; nothing is fetched later.
"use strict";

importScripts("trendsplit.js");

// Compiled from the bytes, so that a server that does not call the file
// application/wasm serves the page as well.
const compiled = fetch("trendsplit.wasm")
  .then((response) => {
    if (!response.ok) throw new Error(`trendsplit.wasm: ${response.status} ${response.statusText}`);
    return response.arrayBuffer();
  })
  .then((bytes) => WebAssembly.compile(bytes));

compiled.then(
  () => postMessage({ kind: "ready" }),
  (error) => postMessage({ kind: "failed", message: `The page could not load its WebAssembly module: ${error}` })
);

// The tool's phase timings (TRENDSPLIT_PHASES) arrive as it finishes each
// phase: they are the page's progress, not messages for the user.
const phase = /^trendsplit: ([a-z][a-z ]*) ([0-9.e+-]+) s$/;

function readIfThere(tool, path) {
  try {
    return tool.FS.readFile(path);
  } catch (missing) {
    return null;
  }
}

async function run({ name, bytes, args }) {
  const module = await compiled;
  const messages = [];
  const tool = await createTrendsplit({
    noInitialRun: true,
    preRun: [(tool) => (tool.ENV.TRENDSPLIT_PHASES = "1")],
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(module, imports).then((instance) => receive(instance));
      return {};
    },
    print: () => {},
    printErr(line) {
      const found = phase.exec(line);
      if (found) {
        postMessage({ kind: "phase", phase: found[1], seconds: Number(found[2]) });
      } else {
        messages.push(line);
      }
    },
    quit(status, thrown) {
      throw thrown;
    },
  });
  // The file in a folder of its own, the tool's outputs in another: a file
  // named like an output (gain.svg) is never read back as one.
  tool.FS.mkdir("/data");
  tool.FS.mkdir("/results");
  tool.FS.chdir("/data");
  tool.FS.writeFile(name, new Uint8Array(bytes));
  const started = performance.now();
  let status;
  try {
    status = tool.callMain([name, ...args]);
  } catch (thrown) {
    status = thrown && typeof thrown.status === "number" ? thrown.status : 1;
    if (!(thrown && thrown.name === "ExitStatus")) {
      messages.push(`trendsplit: the tool stopped: ${thrown}`);
    }
  }
  const seconds = (performance.now() - started) / 1000;
  const files = {};
  const transfer = [];
  for (const [key, path] of [["csv", "/results/out.csv"], ["chart", "/results/chart.svg"], ["gain", "/results/gain.svg"]]) {
    const content = status === 0 ? readIfThere(tool, path) : null;
    files[key] = content;
    if (content) {
      transfer.push(content.buffer);
    }
  }
  postMessage({ kind: "done", status, messages, seconds, files }, transfer);
}

onmessage = (event) => {
  run(event.data).catch((error) =>
    postMessage({ kind: "done", status: 1, messages: [`trendsplit: the tool could not run: ${error}`], files: {} })
  );
};
