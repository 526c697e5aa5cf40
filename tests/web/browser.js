// What the page's test and its benchmark share: the page served on the
// loopback interface, and the system's Chromium started headless without
// the background services that would reach out to the network.
"use strict";

const assert = require("assert");
const childProcess = require("child_process");
const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");
const { chromium } = require("playwright-core");

// The page's files from a server on the loopback interface, on a port the
// system picks.
function serve(directory) {
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".wasm": "application/wasm" };
  const server = http.createServer((request, response) => {
    const name = path.normalize(decodeURIComponent(new URL(request.url, "http://x").pathname)).replace(/^\/+/, "");
    const file = path.join(directory, name || "index.html");
    if (!file.startsWith(directory + path.sep) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "Content-Type": types[path.extname(file)] || "application/octet-stream" });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

function launch() {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
  });
}

// The native tool on a copy of the file under the same name, from its own
// directory, as the page runs it: the CSV and the chart (none with
// `chart` false), or the message.
function native(nativeTool, name, bytes, args, chart = true) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "trendsplit-page-"));
  try {
    fs.writeFileSync(path.join(dir, name), bytes);
    const plot = chart ? ["--plot", "chart.svg"] : [];
    const run = childProcess.spawnSync(nativeTool, [name, "-o", "out.csv", ...plot, ...args], {
      cwd: dir,
    });
    const read = (file) => (fs.existsSync(path.join(dir, file)) ? fs.readFileSync(path.join(dir, file)) : null);
    return { status: run.status, stderr: run.stderr.toString(), csv: read("out.csv"), chart: read("chart.svg") };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The file a link downloads; with `name`, the name it is offered under is
// checked too.
async function download(page, selector, name) {
  const [file] = await Promise.all([page.waitForEvent("download"), page.click(selector)]);
  if (name !== undefined) {
    assert.strictEqual(file.suggestedFilename(), name, `${selector} offers its file under another name`);
  }
  return fs.readFileSync(await file.path());
}

// Sets the controls: the weight's way and value, and the check boxes named.
// Every control not named is set to its default.
async function setOptions(page, { way = "dates", weight = "", checks = [], delimiter = "", by = "", parts = "",
                                  bands = "", method = "", horizon = "", lags = "", boost = "",
                                  periods = "" } = {}) {
  await page.selectOption("#method", method);
  if (!method) await page.fill("#boost", boost);
  if (method === "regression") {
    await page.fill("#horizon", horizon);
    await page.fill("#lags", lags);
  } else if (method === "band-pass") {
    await page.fill("#periods", periods);
  } else {
    await page.selectOption("#weight-way", way);
    if (way !== "dates") await page.fill("#weight", weight);
  }
  for (const id of ["log", "one-sided", "gaps", "gain", "with-two-sided"]) {
    if (id !== "with-two-sided" || checks.includes("one-sided")) await page.setChecked(`#${id}`, checks.includes(id));
  }
  await page.selectOption("#delimiter", delimiter);
  await page.selectOption("#by", by);
  await page.selectOption("#parts", parts);
  await page.fill("#bands", bands);
}

async function split(page) {
  await page.click("#split");
  await page.waitForFunction(() => !document.querySelector("#split").disabled);
  return page.textContent("#progress");
}

async function dropFile(page, name, bytes) {
  const transfer = await page.evaluateHandle(
    ({ name, content }) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(content)], name, { type: "text/csv" }));
      return transfer;
    },
    { name, content: [...bytes] }
  );
  await page.dispatchEvent("#drop", "drop", { dataTransfer: transfer });
  await page.waitForFunction((name) => document.querySelector("#file-name").textContent.startsWith(name), name);
}

async function chooseFile(page, name, bytes) {
  await page.setInputFiles("#file", { name, mimeType: "text/csv", buffer: bytes });
  await page.waitForFunction((name) => document.querySelector("#file-name").textContent.startsWith(name), name);
}

module.exports = { chooseFile, download, dropFile, launch, native, serve, setOptions, split };
