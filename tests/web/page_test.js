// The page in a real browser (the system's Chromium, headless): files
// dropped, chosen and pasted, split by the tool compiled to WebAssembly, and
// what comes back compared with the native tool's output on the same file
// with the same options: the CSV and the chart byte for byte, a refusal in
// the same words. Every request the browser makes is listed: none leaves
// the loopback server, and none is made after the page has loaded.
//
//   node tests/web/page_test.js PAGE_DIR NATIVE_TOOL DATA_DIR OUT_DIR
"use strict";

const assert = require("assert");
const childProcess = require("child_process");
const fs = require("fs");
const path = require("path");
const { chooseFile, download, dropFile, launch, native, serve, setOptions, split } = require("./browser");

const [pageDir, nativeTool, dataDir, outDir] = process.argv.slice(2).map((arg) => path.resolve(arg));
const here = __dirname;

// Every socket of this process and its descendants (the browser's
// processes among them), as ss lists them: none may reach beyond this
// machine.
function socketsBeyondLoopback() {
  const parents = new Map();
  for (const line of childProcess.execFileSync("ps", ["-eo", "pid=,ppid="]).toString().trim().split("\n")) {
    const [pid, ppid] = line.trim().split(/\s+/).map(Number);
    parents.set(pid, ppid);
  }
  const inTree = (pid) => {
    for (let at = pid; at > 1; at = parents.get(at)) {
      if (at === process.pid) return true;
    }
    return false;
  };
  const listed = childProcess.execFileSync("ss", ["-tunapH"]).toString().trim().split("\n");
  const ours = listed.filter((line) => [...line.matchAll(/pid=(\d+)/g)].some((m) => inTree(Number(m[1]))));
  // The local end on the loopback interface (not on every interface); the
  // other end too, or none yet (a listening socket's "*").
  const loopback = /^(127\.\d+\.\d+\.\d+|\[?::1\]?|\[?::ffff:127\.\d+\.\d+\.\d+\]?):(\d+|\*)$/;
  const beyond = ours.filter((line) => {
    const [, , , , local, peer] = line.trim().split(/\s+/);
    return !loopback.test(local) || !(loopback.test(peer) || /^(\*|0\.0\.0\.0|\[?::\]?):\*$/.test(peer));
  });
  if (process.env.TRENDSPLIT_SHOW_SOCKETS) console.log(ours.join("\n"));
  return { count: ours.length, beyond };
}

async function main() {
  const server = await serve(path.resolve(pageDir));
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await launch();
  const results = [];
  try {
    const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1100, height: 900 } });
    const page = await context.newPage();
    const requests = [];
    page.on("request", (request) => requests.push(request.url()));
    context.on("serviceworker", () => requests.push("service worker"));
    const problems = [];
    page.on("pageerror", (error) => problems.push(String(error)));
    page.on("console", (message) => message.type() === "error" && problems.push(message.text()));

    await page.goto(`${origin}/index.html`);
    await page.waitForFunction(() => document.querySelector("#progress").textContent.startsWith("Ready"));
    const loaded = requests.length;

    // The bundled GDP file, dropped; the default weight from its dates.
    const gdp = fs.readFileSync(path.join(dataDir, "us-real-gdp-quarterly.csv"));
    await dropFile(page, "us-real-gdp-quarterly.csv", gdp);
    await setOptions(page, { checks: ["gain"] });
    const gdpProgress = await split(page);
    const gdpNative = native(nativeTool, "us-real-gdp-quarterly.csv", gdp, []);
    assert.strictEqual(gdpNative.status, 0, gdpNative.stderr);
    assert.ok((await download(page, "#csv-link", "us-real-gdp-quarterly-split.csv")).equals(gdpNative.csv),
              "GDP: the CSV differs from the tool's");
    assert.ok((await download(page, "#chart-link", "us-real-gdp-quarterly-chart.svg")).equals(gdpNative.chart),
              "GDP: the chart differs from the tool's");
    await download(page, "#gain-link", "us-real-gdp-quarterly-gain.svg");
    // What the tool said of the weight is shown with the result.
    assert.strictEqual(await page.textContent("#notes"), gdpNative.stderr.trim().replace(/^trendsplit: /gm, ""),
                       "GDP: the page does not say the weight the tool used");
    assert.match(await page.textContent("#notes"), /^lambda = 1600, from the dates: 4 observations a year$/);
    results.push(`GDP: CSV (${gdpNative.csv.length} bytes) and chart the tool's byte for byte; ${gdpProgress}`);
    await page.screenshot({ path: path.join(outDir, "page.png"), fullPage: true });

    // A messy file, chosen: semicolons and decimal commas, a byte-order
    // mark, CRLF, a quoted header, missing markers, a gap filled; the
    // weight from a cut-off period.
    const messy = fs.readFileSync(path.join(here, "messy.csv"));
    await chooseFile(page, "messy.csv", messy);
    assert.ok(await page.isHidden("#result"), "a new file: the last file's result is still on offer");
    await setOptions(page, { way: "cutoff", weight: "24", checks: ["gaps"] });
    await split(page);
    const messyNative = native(nativeTool, "messy.csv", messy, ["--cutoff-period", "24", "--gaps", "fill"]);
    assert.strictEqual(messyNative.status, 0, messyNative.stderr);
    assert.ok((await download(page, "#csv-link")).equals(messyNative.csv), "messy: the CSV differs from the tool's");
    assert.ok((await download(page, "#chart-link")).equals(messyNative.chart), "messy: the chart differs");
    results.push(`messy file: CSV (${messyNative.csv.length} bytes) and chart the tool's byte for byte`);

    // The monthly CO2 file, pasted: its logarithm, one-sided, the weight
    // from observations per year.
    const co2 = fs.readFileSync(path.join(dataDir, "co2-monthly.csv"));
    await page.fill("#paste", co2.toString());
    await setOptions(page, { way: "frequency", weight: "12", checks: ["log", "one-sided"] });
    await split(page);
    const co2Native = native(nativeTool, "pasted.csv", co2, ["--frequency", "12", "--log", "--one-sided"]);
    assert.strictEqual(co2Native.status, 0, co2Native.stderr);
    assert.ok((await download(page, "#csv-link")).equals(co2Native.csv), "CO2: the CSV differs from the tool's");
    assert.ok((await download(page, "#chart-link")).equals(co2Native.chart), "CO2: the chart differs");
    results.push(`CO2 pasted, logarithm, one-sided, 12 a year: CSV (${co2Native.csv.length} bytes) and chart the tool's byte for byte`);

    // Four stock indices, two of them chosen, the weight from a cut-off
    // period of eight years of trading days.
    const markets = fs.readFileSync(path.join(dataDir, "eu-stock-markets-daily.csv"));
    await chooseFile(page, "eu-stock-markets-daily.csv", markets);
    await setOptions(page, { way: "cutoff", weight: "2080" });
    for (const name of ["SMI", "CAC"]) {
      await page.getByLabel(name, { exact: true }).uncheck();
    }
    await split(page);
    const marketsNative = native(nativeTool, "eu-stock-markets-daily.csv", markets,
                                 ["--cutoff-period", "2080", "-c", "2", "-c", "5"]);
    assert.strictEqual(marketsNative.status, 0, marketsNative.stderr);
    const marketsCsv = await download(page, "#csv-link");
    assert.ok(marketsCsv.equals(marketsNative.csv), "markets: the CSV differs from the tool's");
    assert.match(marketsCsv.toString().split("\n")[0], /^year,DAX,DAX_trend,DAX_cycle,FTSE,FTSE_trend,FTSE_cycle\r?$/);
    results.push(`markets, DAX and FTSE chosen of four: CSV (${marketsNative.csv.length} bytes) the tool's byte for byte`);

    // A CSV named like the gain chart is not offered back as one; lines
    // ended by CR alone give the header's series, one box each; a weight
    // from the dates leaves no value standing in the weight's box.
    const gdpText = gdp.toString();
    await chooseFile(page, "gain.svg", gdp);
    await setOptions(page, { way: "lambda", weight: "gcv" });
    await split(page);
    assert.ok(await page.isHidden("#gain-link"), "a file named gain.svg is offered back as the gain chart");
    assert.match(await page.textContent("#notes"), /^lambda by gcv for real_gdp: /);
    await setOptions(page, {});
    assert.strictEqual(await page.inputValue("#weight"), "", "the weight's box keeps a value it does not use");
    await chooseFile(page, "cr.csv", Buffer.from("quarter,a,b\r" + gdpText.split("\n").slice(1, 20)
      .map((line) => `${line},${line.split(",")[1]}`).join("\r")));
    assert.strictEqual(await page.locator("#series input").count(), 2, "CR line ends: the series offered");
    results.push("a new file hides the last result; a CSV named gain.svg is no gain chart; CR line ends; the weight said");

    // The tool's other options: a long file of two groups, tab-separated,
    // its rows grouped by a column, the trend alone with its band; the one-
    // sided trend with the two-sided one beside it.
    const groups = gdpText.trim().split("\n").slice(1, 61).map((line, k) => {
      const [quarter, value] = line.split(",");
      return `${k % 2 ? "b" : "a"}\t${quarter}\t${value}`;
    });
    const long = Buffer.from(["id\tquarter\tgdp", ...groups].join("\n") + "\n");
    await chooseFile(page, "long.tsv", long);
    await setOptions(page, { delimiter: "tab", by: "1", parts: "--trend-only", bands: "0.9" });
    await split(page);
    const longNative = native(nativeTool, "long.tsv", long,
                              ["--delimiter", "tab", "--trend-only", "--bands", "0.9", "--by", "1"], false);
    assert.strictEqual(longNative.status, 0, longNative.stderr);
    assert.ok((await download(page, "#csv-link")).equals(longNative.csv), "grouped: the CSV differs from the tool's");
    assert.ok(await page.isHidden("#chart-link"), "grouped: a chart is offered");
    await chooseFile(page, "us-real-gdp-quarterly.csv", gdp);
    await setOptions(page, { checks: ["one-sided", "with-two-sided"] });
    await split(page);
    const bothNative = native(nativeTool, "us-real-gdp-quarterly.csv", gdp, ["--one-sided", "--with-two-sided"]);
    assert.ok((await download(page, "#csv-link")).equals(bothNative.csv), "both sides: the CSV differs from the tool's");
    results.push("grouped tab-separated rows, the trend alone with its band, and both sides: the tool's CSV byte for byte");

    // The regression filter, a method the library's request brings: the
    // page passes it on as the tool takes it.
    await setOptions(page, { method: "regression", horizon: "4", lags: "2", checks: ["log"] });
    await split(page);
    const regressionNative = native(nativeTool, "us-real-gdp-quarterly.csv", gdp,
                                    ["--method", "regression", "--horizon", "4", "--lags", "2", "--log"]);
    assert.ok((await download(page, "#csv-link")).equals(regressionNative.csv), "regression: the CSV differs");
    assert.ok((await download(page, "#chart-link")).equals(regressionNative.chart), "regression: the chart differs");
    assert.match(await page.textContent("#notes"), /^the regression filter, horizon 4, lags 2$/);
    await setOptions(page, { method: "band-pass", periods: "6,32" });
    await split(page);
    const bandNative = native(nativeTool, "us-real-gdp-quarterly.csv", gdp, ["--method", "band-pass", "--periods", "6,32"]);
    assert.ok((await download(page, "#csv-link")).equals(bandNative.csv), "band-pass: the CSV differs");
    await setOptions(page, { boost: "bic" });
    await split(page);
    const boostedNative = native(nativeTool, "us-real-gdp-quarterly.csv", gdp, ["--boost", "bic"]);
    assert.ok((await download(page, "#csv-link")).equals(boostedNative.csv), "iterated: the CSV differs");
    assert.ok((await download(page, "#chart-link")).equals(boostedNative.chart), "iterated: the chart differs");
    assert.strictEqual(await page.textContent("#notes"), boostedNative.stderr.trim().replace(/^trendsplit: /gm, ""),
                       "iterated: the notes differ from the tool's standard error");
    await setOptions(page, {});
    results.push("the regression filter of the logarithm, and the smoother iterated by the criterion (m* and " +
                 "its criterion in the notes): the tool's CSV and chart byte for byte");

    // Refusals, in the tool's words beside the input; no result is shown.
    const refusals = [
      { what: "a short series", name: "short series (3).csv", text: "quarter,gdp\n2000Q1,1\n2000Q2,2\n2000Q3,3\n" },
      { what: "a text cell", name: "text.csv", text: "quarter,gdp\n2000Q1,1\n2000Q2,abc\n2000Q3,3\n2000Q4,4\n" },
      { what: "a gap without the fill option", name: "messy.csv", bytes: messy },
      { what: "a weight refused", name: "messy.csv", bytes: messy, options: { way: "lambda", weight: "-5" },
        args: ["--lambda", "-5"] },
    ];
    for (const refusal of refusals) {
      const bytes = refusal.bytes || Buffer.from(refusal.text);
      await chooseFile(page, refusal.name, bytes);
      await setOptions(page, refusal.options || {});
      await split(page);
      const expected = native(nativeTool, refusal.name, bytes, refusal.args || []);
      assert.notStrictEqual(expected.status, 0, `${refusal.what}: the native tool accepted it`);
      const shown = await page.textContent("#error");
      const words = expected.stderr.trim().replace(/^trendsplit: /gm, "");
      assert.strictEqual(shown, words, `${refusal.what}: the page says something else`);
      assert.ok(await page.isHidden("#result"), `${refusal.what}: a result is shown`);
      results.push(`${refusal.what}: "${shown}"`);
    }

    // A pasted series, and the controls reached by the keyboard alone.
    await page.fill("#paste", "year,v\n2001,1\n2002,3\n2003,2\n2004,5\n2005,4\n2006,6\n2007,8\n");
    await setOptions(page, {});
    assert.match(await split(page), /^Split in/);
    await page.focus("body");
    const reached = new Set();
    for (let k = 0; k < 20; ++k) {
      await page.keyboard.press("Tab");
      reached.add(await page.evaluate(() => document.activeElement.id));
    }
    for (const id of ["file", "paste", "weight-way", "log", "one-sided", "gaps", "gain", "split", "csv-link"]) {
      assert.ok(reached.has(id), `#${id} is not reached with Tab`);
    }
    await page.setViewportSize({ width: 390, height: 844 });
    await page.screenshot({ path: path.join(outDir, "page-phone.png"), fullPage: true });

    const sockets = socketsBeyondLoopback();
    assert.deepStrictEqual(sockets.beyond, [], "sockets of the browser's processes beyond this machine");
    results.push(`sockets of this process and the browser's: ${sockets.count}, every one on the loopback interface`);
    const outside = requests.filter((url) => !url.startsWith(`${origin}/`) && !url.startsWith("blob:"));
    assert.deepStrictEqual(outside, [], "requests beyond the loopback server");
    const later = requests.slice(loaded).filter((url) => !url.startsWith("blob:"));
    assert.deepStrictEqual(later, [], "requests after the page had loaded");
    assert.deepStrictEqual(problems, [], "errors in the page");
    results.push(`requests: ${loaded} while loading (${requests.slice(0, loaded).map((u) => path.basename(u)).join(", ")}), none after`);
  } finally {
    await browser.close();
    server.close();
  }
  for (const line of results) console.log(`ok - ${line}`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
