// The page against the native tool on the same files: the bundled GDP
// series and a series of 10^6 observations (λ = 1600), each split with its
// chart. For the page: the tool's own run inside the worker, and the wall
// time from the click to the result on screen; and how long the page's own
// thread was ever kept from answering (a 20 ms timer's longest delay) while
// the split ran. The CSVs are compared byte for byte. Best of --repeats.
//
//   (cd build/web-test && npm install)   # playwright-core, as the web stage does
//   NODE_PATH=build/web-test/node_modules node bench/page_speed.js \
//       build/wasm/page build/release/tools/trendsplit data [--repeats 3]
"use strict";

const childProcess = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const { chooseFile, download, launch, native, serve, setOptions } = require("../tests/web/browser");

const [pageDir, nativeTool, dataDir] = process.argv.slice(2, 5).map((arg) => path.resolve(arg));
const repeatsAt = process.argv.indexOf("--repeats");
const repeats = repeatsAt > 0 ? Number(process.argv[repeatsAt + 1]) : 3;

function randomWalk(count) {
  let state = 12345;
  const uniform = () => ((state = (state * 1103515245 + 12345) % 2147483648) + 0.5) / 2147483648;
  const lines = ["t,y"];
  let y = 100;
  for (let k = 1; k <= count; ++k) {
    y += uniform() - 0.5;
    lines.push(`${k},${y.toFixed(6)}`);
  }
  return Buffer.from(lines.join("\n") + "\n");
}

function nativeSeconds(name, bytes, args) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "trendsplit-bench-"));
  try {
    fs.writeFileSync(path.join(dir, name), bytes);
    let best = Infinity;
    for (let k = 0; k < repeats; ++k) {
      const started = process.hrtime.bigint();
      childProcess.execFileSync(nativeTool, [name, "-o", "out.csv", "--plot", "chart.svg", ...args], { cwd: dir });
      best = Math.min(best, Number(process.hrtime.bigint() - started) / 1e9);
    }
    return best;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

async function pageSeconds(page, name, bytes, options) {
  await chooseFile(page, name, bytes);
  await setOptions(page, options);
  let tool = Infinity, wall = Infinity, lag = 0;
  for (let k = 0; k < repeats; ++k) {
    const measured = await page.evaluate(
      () =>
        new Promise((resolve) => {
          let last = performance.now(), longest = 0;
          const timer = setInterval(() => {
            const now = performance.now();
            longest = Math.max(longest, now - last - 20);
            last = now;
          }, 20);
          const started = performance.now();
          const watch = new MutationObserver(() => {
            const text = document.querySelector("#progress").textContent;
            if (text.startsWith("Split in") || text.startsWith("Not split")) {
              watch.disconnect();
              clearInterval(timer);
              resolve({ wall: (performance.now() - started) / 1000, longest, text });
            }
          });
          watch.observe(document.querySelector("#progress"), { childList: true, characterData: true, subtree: true });
          document.querySelector("#split").click();
        })
    );
    if (!measured.text.startsWith("Split in")) throw new Error(`${name}: ${await page.textContent("#error")}`);
    tool = Math.min(tool, Number(/Split in ([0-9.]+) s/.exec(measured.text)[1]));
    wall = Math.min(wall, measured.wall);
    lag = Math.max(lag, measured.longest);
  }
  return { tool, wall, lag: lag / 1000 };
}

async function main() {
  const server = await serve(pageDir);
  const browser = await launch();
  try {
    const context = await browser.newContext({ acceptDownloads: true });
    const page = await context.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
    await page.waitForFunction(() => document.querySelector("#progress").textContent.startsWith("Ready"));
    const files = [
      ["us-real-gdp-quarterly.csv", fs.readFileSync(path.join(dataDir, "us-real-gdp-quarterly.csv")), {}, []],
      ["walk.csv", randomWalk(1e6), { way: "lambda", weight: "1600" }, ["--lambda", "1600"]],
    ];
    console.log("| file | rows | native tool | page: the tool in the worker | page: click to chart | page's thread kept busy at most |");
    console.log("|---|---:|---:|---:|---:|---:|");
    for (const [name, bytes, options, args] of files) {
      const measured = await pageSeconds(page, name, bytes, options);
      const same = (await download(page, "#csv-link")).equals(native(nativeTool, name, bytes, args).csv);
      if (!same) throw new Error(`${name}: the page's CSV differs from the tool's`);
      const rows = bytes.toString().split("\n").length - 2;
      console.log(`| ${name} | ${rows.toLocaleString("en")} | ${nativeSeconds(name, bytes, args).toFixed(3)} s | ` +
                  `${measured.tool.toFixed(3)} s | ${measured.wall.toFixed(3)} s | ${(measured.lag * 1000).toFixed(0)} ms |`);
    }
  } finally {
    await browser.close();
    server.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
