// The page: takes a CSV (chosen, dropped or pasted), turns the controls
// into the command-line tool's options, and shows what the tool, running in
// worker.js, gives back: its chart, its CSV and charts to download, or its
// message beside the input. The file is read only by the tool; the page
// reads its header line alone, to offer the series by name.
"use strict";

const $ = (id) => document.getElementById(id);
const worker = new Worker("worker.js");
let data = null; // { name, bytes }
let ready = false;
let busy = false;
const links = []; // object URLs of the last result, released on the next

function setProgress(text) {
  $("progress").textContent = text;
}

function showError(lines) {
  const box = $("error");
  box.textContent = lines.map((line) => line.replace(/^trendsplit: /, "")).join("\n");
  box.hidden = lines.length === 0;
}

function updateButton() {
  $("split").disabled = !(ready && data && !busy);
}

// The header line's cells, split as the tool splits them: by ';' when the
// line holds more semicolons than commas (the comma is then the decimal
// mark), by ',' otherwise; a cell may be quoted.
function headerCells(bytes) {
  const head = new TextDecoder().decode(bytes.slice(0, 65536)).replace(/^\uFEFF/, "");
  const line = head.split(/\r\n|\r|\n/, 1)[0];
  const semicolons = (line.match(/;/g) || []).length;
  const commas = (line.match(/,/g) || []).length;
  const delimiter = semicolons > commas ? ";" : ",";
  const cells = [];
  let cell = "";
  let quoted = false;
  for (let k = 0; k < line.length; ++k) {
    const c = line[k];
    if (quoted) {
      if (c === '"' && line[k + 1] === '"') {
        cell += '"';
        ++k;
      } else if (c === '"') {
        quoted = false;
      } else {
        cell += c;
      }
    } else if (c === '"') {
      quoted = true;
    } else if (c === delimiter) {
      cells.push(cell);
      cell = "";
    } else {
      cell += c;
    }
  }
  cells.push(cell);
  return cells;
}

function offerSeries(bytes) {
  const box = $("series");
  box.replaceChildren();
  const header = headerCells(bytes);
  // Any column may group the rows (the tool then keeps every column).
  const by = $("by");
  by.replaceChildren(by.options[0] || new Option("none: one series per column", ""));
  header.forEach((name, k) => by.append(new Option(name.trim() || `column ${k + 1}`, String(k + 1))));
  const cells = header.slice(1);
  cells.forEach((name, k) => {
    const label = document.createElement("label");
    const input = document.createElement("input");
    input.type = "checkbox";
    input.checked = true;
    input.value = String(k + 2); // the tool's 1-based column number
    label.append(input, ` ${name.trim() || `column ${k + 2}`}`);
    box.append(label);
  });
  $("series-set").hidden = cells.length < 2;
}

function take(name, bytes) {
  // The tool's messages name the file as the user knows it; only what a
  // file name cannot hold, and a leading '-' that would read as an option,
  // is changed.
  data = { name: name.replace(/[\/\\\x00-\x1f]/g, "_").replace(/^[.-]+/, "") || "data.csv", bytes };
  $("file-name").textContent = `${name}: ${bytes.byteLength.toLocaleString("en")} bytes`;
  showError([]);
  // The last file's result is no longer on offer.
  hideResult();
  setProgress(ready ? "Ready: split it." : "Loading…");
  offerSeries(bytes);
  updateButton();
}

$("file").addEventListener("change", async () => {
  const file = $("file").files[0];
  if (file) {
    take(file.name, new Uint8Array(await file.arrayBuffer()));
  }
});

const drop = $("drop");
drop.addEventListener("dragover", (event) => {
  event.preventDefault();
  drop.classList.add("over");
});
drop.addEventListener("dragleave", () => drop.classList.remove("over"));
drop.addEventListener("drop", async (event) => {
  event.preventDefault();
  drop.classList.remove("over");
  const file = event.dataTransfer.files[0];
  if (file) {
    take(file.name, new Uint8Array(await file.arrayBuffer()));
  }
});

$("paste").addEventListener("input", () => {
  const text = $("paste").value;
  if (text.trim() !== "") {
    $("file").value = "";
    take("pasted.csv", new TextEncoder().encode(text));
  }
});

$("one-sided").addEventListener("change", () => {
  $("with-two-sided").disabled = !$("one-sided").checked;
  if (!$("one-sided").checked) $("with-two-sided").checked = false;
});

// The regression filter's settings, and not the smoother's weight, with it.
$("method").addEventListener("change", () => {
  const method = $("method").value;
  $("horizon").disabled = $("lags").disabled = method !== "regression";
  $("periods").disabled = method !== "band-pass";
  $("boost").disabled = method !== "";
  $("weight-way").disabled = method !== "";
  $("weight").disabled = method !== "" || $("weight-way").value === "dates";
});

$("weight-way").addEventListener("change", () => {
  const way = $("weight-way").value;
  $("weight").disabled = way === "dates";
  if (way === "dates") {
    $("weight").value = ""; // no value left standing that is not used
  } else {
    $("weight").focus();
  }
});

// The tool's options for the controls as they stand. A value is passed as
// typed: the tool says what is wrong with it, in its own words.
function toolArguments() {
  const args = ["-o", "/results/out.csv", "--plot", "/results/chart.svg"];
  const flags = { lambda: "--lambda", frequency: "--frequency", cutoff: "--cutoff-period" };
  const way = $("weight-way").value;
  if (way in flags) {
    args.push(flags[way], $("weight").value.trim());
  }
  if ($("method").value) {
    // The method's own settings, checked and refused by the library.
    args.push("--method", $("method").value);
    // Only the chosen method's own: another's box may still hold a value.
    for (const name of ["horizon", "lags", "periods"]) {
      if (!$(name).disabled && $(name).value.trim() !== "") args.push("--" + name, $(name).value.trim());
    }
  }
  if (!$("method").value && $("boost").value.trim() !== "") args.push("--boost", $("boost").value.trim());
  if ($("log").checked) args.push("--log");
  if ($("one-sided").checked) args.push("--one-sided");
  if ($("one-sided").checked && $("with-two-sided").checked) args.push("--with-two-sided");
  if ($("gaps").checked) args.push("--gaps", "fill");
  if ($("gain").checked) args.push("--gain-plot", "/results/gain.svg");
  if ($("delimiter").value) args.push("--delimiter", $("delimiter").value);
  if ($("parts").value) args.push($("parts").value);
  if ($("bands").value.trim() !== "") args.push("--bands", $("bands").value.trim());
  if ($("by").value) {
    // Grouped rows make no chart of series: the chart is left out.
    args.splice(args.indexOf("--plot"), 2);
    args.push("--by", $("by").value);
  }
  const boxes = [...$("series").querySelectorAll("input")];
  if (boxes.some((box) => !box.checked)) {
    for (const box of boxes.filter((box) => box.checked)) {
      args.push("-c", box.value);
    }
  }
  return args;
}

let started = 0;
let ticking = null;
let phases = [];

$("split").addEventListener("click", () => {
  if (!data || busy) return;
  busy = true;
  updateButton();
  showError([]);
  phases = [];
  started = performance.now();
  const tick = () =>
    setProgress(`Splitting… ${((performance.now() - started) / 1000).toFixed(1)} s${phases.length ? ` (${phases.join(", ")})` : ""}`);
  tick();
  ticking = setInterval(tick, 200);
  const bytes = data.bytes.slice().buffer;
  worker.postMessage({ name: data.name, bytes, args: toolArguments() }, [bytes]);
});

function objectUrl(bytes, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  links.push(url);
  return url;
}

function hideResult() {
  links.splice(0).forEach((url) => URL.revokeObjectURL(url));
  for (const id of ["csv-link", "chart-link", "gain-link"]) {
    $(id).removeAttribute("href");
  }
  $("chart").removeAttribute("src");
  $("gain-chart").removeAttribute("src");
  $("notes").textContent = "";
  $("result").hidden = true;
}

// The result, with what the tool said of it (the weight it used, and where
// that weight comes from), brought into view.
function showResult(files, messages) {
  links.splice(0).forEach((url) => URL.revokeObjectURL(url));
  $("notes").textContent = messages.map((line) => line.replace(/^trendsplit: /, "")).join("\n");
  $("notes").hidden = messages.length === 0;
  const base = data.name.replace(/\.[^.]*$/, "");
  $("csv-link").href = objectUrl(files.csv, "text/csv");
  $("csv-link").download = `${base}-split.csv`;
  // Each chart the tool drew (none of grouped rows), shown and offered.
  const offer = (svg, link, shown, image, suffix) => {
    $(link).hidden = $(shown).hidden = svg == null;
    if (svg != null) {
      $(link).href = objectUrl(svg, "image/svg+xml");
      $(link).download = `${base}-${suffix}.svg`;
      $(image).src = $(link).href;
    }
  };
  offer(files.chart, "chart-link", "chart", "chart", "chart");
  offer(files.gain, "gain-link", "gain-figure", "gain-chart", "gain");
  $("result").hidden = false;
  $("result").scrollIntoView({ block: "start" });
}

worker.onmessage = (event) => {
  const message = event.data;
  if (message.kind === "ready") {
    ready = true;
    setProgress("Ready: choose a file.");
    updateButton();
  } else if (message.kind === "failed") {
    setProgress("");
    showError([message.message]);
  } else if (message.kind === "phase") {
    phases.push(`${message.phase} ${message.seconds.toFixed(2)} s`);
  } else if (message.kind === "done") {
    clearInterval(ticking);
    busy = false;
    updateButton();
    if (message.status === 0) {
      setProgress(`Split in ${message.seconds.toFixed(2)} s.`);
      showResult(message.files, message.messages);
    } else {
      setProgress("Not split: see the message beside your data.");
      showError(message.messages.length ? message.messages : [`trendsplit: stopped with status ${message.status}`]);
      hideResult();
    }
  }
};

worker.onerror = (event) => {
  setProgress("");
  showError([`The page's worker failed: ${event.message}`]);
};
