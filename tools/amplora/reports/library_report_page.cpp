// The page of `amplora gain --html`: its style and script, inline, around the scan's data. The
// script builds every part from the data with text nodes (never markup from the data), and the
// table shows one page of rows at a time, so that a library of 100,000 songs opens at once.
#include <nlohmann/json.hpp>
#include <string>

#include "library_report_html.h"

namespace amplora::cli {
namespace {

// Everything before the data, ending inside an element of type application/json, which a browser
// keeps as text and does not run. The policy in the head refuses loads other than inline style,
// inline script and data: images, so whatever is added here must be inline too. The empty boxes,
// such as clipping, albums and pager, are filled by the script in kTail, which finds them by id:
// renaming one here alone stops the script at that box. The raw literal passes backslashes on
// unchanged, as the sort arrows in the style need.
constexpr const char *kHead = R"PAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; img-src data:">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Loudness of a music library</title>
<style>
body { font: 15px/1.4 sans-serif; color: #1a1a1a; margin: 0 auto; padding: 0 16px 48px; max-width: 1180px; }
h1 { font-size: 24px; margin: 20px 0 4px; }
h2 { font-size: 18px; margin: 28px 0 6px; border-bottom: 1px solid #ccc; }
.note { color: #555; margin: 2px 0 8px; }
#summary { display: flex; flex-wrap: wrap; gap: 10px; margin: 12px 0; }
#summary div { border: 1px solid #ccc; border-radius: 4px; padding: 6px 12px; min-width: 110px; }
#summary b { display: block; font-size: 22px; }
.charts { display: flex; flex-wrap: wrap; gap: 24px; }
svg text { font: 12px sans-serif; fill: #1a1a1a; }
table { border-collapse: collapse; width: 100%; font-size: 14px; }
th, td { text-align: left; padding: 3px 8px; border-bottom: 1px solid #e3e3e3; white-space: nowrap; }
td.name { white-space: normal; word-break: break-all; }
td.num, th.num { text-align: right; font-variant-numeric: tabular-nums; }
#songs th { cursor: pointer; user-select: none; background: #f3f3f3; }
#songs th[aria-sort="ascending"]::after { content: " \25B2"; }
#songs th[aria-sort="descending"]::after { content: " \25BC"; }
#songs tbody tr { cursor: pointer; }
#songs tbody tr:hover { background: #eef4fb; }
#pager { margin: 8px 0; display: flex; gap: 8px; align-items: center; }
#song-detail { border: 1px solid #ccc; border-radius: 4px; padding: 8px 12px; margin: 10px 0; }
#song-detail[hidden] { display: none; }
code { background: #f3f3f3; padding: 1px 4px; word-break: break-all; }
.more { color: #555; font-style: italic; }
</style>
</head>
<body>
<h1>Loudness of a music library</h1>
<p class="note" id="what">ReplayGain 2.0 figures of every song the scan measured.</p>
<div id="summary"></div>
<div class="charts">
<section><h2>Track loudness</h2><p class="note">Songs per integrated loudness.</p><div id="loudness-histogram"></div></section>
<section><h2>Gains</h2><p class="note">Songs per gain to the target.</p><div id="gain-histogram"></div></section>
</div>
<h2>Songs whose gain would clip</h2>
<p class="note">True peak after the gain above 0 dBTP: a player that applies the gain without a limiter clips them.</p>
<div id="clipping"></div>
<h2>Albums</h2>
<p class="note">Each folder of two songs or more, by the spread of its songs' loudness (loudest minus quietest).</p>
<div id="albums"></div>
<div class="charts">
<section><h2>Loudest songs</h2><div id="loudest"></div></section>
<section><h2>Quietest songs</h2><div id="quietest"></div></section>
</div>
<h2>Estimated songs</h2>
<p class="note">Measured with --fast: loudness, gain and peaks from sampled windows.</p>
<div id="estimated"></div>
<h2>Failures</h2>
<div id="failures"></div>
<h2>Every song</h2>
<p class="note">Click a column to sort by it (again to reverse), a song to see its figures.</p>
<div id="song-detail" hidden></div>
<div id="pager"></div>
<table id="songs"><thead></thead><tbody></tbody></table>
<script type="application/json" id="report-data">
)PAGE";

// Closes the data element and then reads it back, so it must follow the data. FOLDER to HEX are
// places in a song's row and must match the order LibraryReportHtml::record writes. The script
// first picks out the measured, silent, failed, estimated and clipping songs, then draws the
// summary, charts and lists from these. A song counts as clipping when peak plus gain is above 0:
// a peak of -1.00 with a gain of 5.00 gives 4.00. The table comes last, and data-ready is set on
// the body only when everything before it ran without an exception.
constexpr const char *kTail = R"PAGE(
</script>
<script>
"use strict";
(function () {
const data = JSON.parse(document.getElementById("report-data").textContent);
const target = data.target, folders = data.folders, songs = data.songs;
const FOLDER = 0, NAME = 1, STATUS = 2, FORMAT = 3, LOUDNESS = 4, GAIN = 5, PEAK = 6,
      RANGE = 7, ESTIMATED = 8, ALBUM_LOUDNESS = 9, ALBUM_GAIN = 10, ERROR = 11, HEX = 12;
const LIST_MAX = 100, PAGE_ROWS = 100, SVG_NS = "http://www.w3.org/2000/svg";
const STATUS_NAMES = ["ok", "no figure", "error"];

function element(tag, attributes, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes || {})) node.setAttribute(key, value);
  for (const child of children) node.append(child);
  return node;
}
function svgElement(tag, attributes, ...children) {
  const node = document.createElementNS(SVG_NS, tag);
  for (const [key, value] of Object.entries(attributes || {})) node.setAttribute(key, value);
  for (const child of children) node.append(child);
  return node;
}
const minus = text => text.replace("-", "\u2212");
function figure(value, unit, signed) {
  if (value === null || value === undefined) return "\u2013";
  const text = (signed && value > 0 ? "+" : "") + value.toFixed(2);
  return minus(text) + (unit ? " " + unit : "");
}
const pathOf = song => (folders[song[FOLDER]] ? folders[song[FOLDER]] + "/" : "") + song[NAME];
const measured = song => song[STATUS] === 0 && song[LOUDNESS] !== null;
const peakAfterGain = song => song[PEAK] + song[GAIN];

function table(columns, rows, more) {
  const head = element("tr", {}, ...columns.map(c => element("th", c.num ? {class: "num"} : {}, c.title)));
  const body = element("tbody");
  for (const row of rows) {
    body.append(element("tr", {}, ...columns.map(c => element("td", {class: c.num ? "num" : c.cls || ""}, c.text(row)))));
  }
  const box = element("div", {}, element("table", {}, element("thead", {}, head), body));
  if (more > 0) box.append(element("p", {class: "more"}, "and " + more + " more"));
  return box;
}
function listed(box, rows, columns, none) {
  if (rows.length === 0) {
    box.append(element("p", {class: "note"}, none));
    return;
  }
  box.append(table(columns, rows.slice(0, LIST_MAX), rows.length - LIST_MAX));
}
const nameColumn = {title: "song", cls: "name", text: pathOf};
const column = (title, index, unit, signed) => ({title, num: true, text: s => figure(s[index], unit, signed)});

function histogram(box, values, unit, label) {
  if (values.length === 0) {
    box.append(element("p", {class: "note"}, "no song measured"));
    return;
  }
  let low = Infinity, high = -Infinity;
  for (const v of values) { low = Math.min(low, Math.floor(v)); high = Math.max(high, Math.floor(v)); }
  const width = Math.max(1, Math.ceil((high - low + 1) / 60));
  const bins = new Array(Math.floor((high - low) / width) + 1).fill(0);
  for (const v of values) bins[Math.floor((Math.floor(v) - low) / width)] += 1;
  const most = Math.max(...bins), W = 520, H = 212, left = 48, bottom = 170, barW = (W - left - 10) / bins.length;
  const svg = svgElement("svg", {width: W, height: H, viewBox: `0 0 ${W} ${H}`, role: "img", "aria-label": label});
  bins.forEach((count, k) => {
    const h = count / most * 150;
    const bar = svgElement("rect", {x: left + k * barW + 0.5, y: bottom - h, width: Math.max(barW - 1, 1), height: h,
                                    fill: "#1f4e79", "data-count": count, "data-from": low + k * width});
    bar.append(svgElement("title", {}, `${count} songs from ${minus(String(low + k * width))} ${unit}`));
    svg.append(bar);
  });
  svg.append(svgElement("line", {x1: left, y1: bottom, x2: W - 10, y2: bottom, stroke: "#1a1a1a"}));
  const step = Math.max(1, Math.ceil(bins.length / 8));
  for (let k = 0; k < bins.length; k += step) {
    svg.append(svgElement("text", {x: left + k * barW, y: bottom + 16}, minus(String(low + k * width))));
  }
  svg.append(svgElement("text", {x: W - 10, y: bottom + 30, "text-anchor": "end"}, `${unit}, ${width} ${unit === "LUFS" ? "LU" : unit} a bar`));
  svg.append(svgElement("text", {x: left - 6, y: bottom - 146, "text-anchor": "end"}, String(most)));
  svg.append(svgElement("text", {x: left - 6, y: bottom, "text-anchor": "end"}, "0"));
  box.append(svg);
}

const ok = songs.filter(measured);
const failures = songs.filter(s => s[STATUS] === 2);
const silent = songs.filter(s => s[STATUS] === 1);
const estimated = songs.filter(s => s[ESTIMATED] === 1);
const clipping = ok.filter(s => s[PEAK] !== null && peakAfterGain(s) > 0).sort((a, b) => peakAfterGain(b) - peakAfterGain(a));

const albumOf = new Map();
for (const s of ok) {
  const album = albumOf.get(s[FOLDER]) || {folder: s[FOLDER], songs: 0, low: Infinity, high: -Infinity, gain: null};
  album.songs += 1;
  album.low = Math.min(album.low, s[LOUDNESS]);
  album.high = Math.max(album.high, s[LOUDNESS]);
  if (s[ALBUM_GAIN] !== null) album.gain = s[ALBUM_GAIN];
  albumOf.set(s[FOLDER], album);
}
const albums = [...albumOf.values()].filter(a => a.songs >= 2).sort((a, b) => (b.high - b.low) - (a.high - a.low));

const summary = document.getElementById("summary");
for (const [id, label, count] of [["songs", "songs", songs.length], ["measured", "measured", ok.length],
                                  ["no-figure", "too quiet", silent.length], ["failed", "failed", failures.length],
                                  ["estimated", "estimated", estimated.length], ["clipping", "would clip", clipping.length],
                                  ["albums", "albums", albums.length]]) {
  summary.append(element("div", {id: "count-" + id, "data-count": count}, element("b", {}, String(count)), label));
}
document.getElementById("what").append(` Target ${figure(target, "LUFS")}.`);

histogram(document.getElementById("loudness-histogram"), ok.map(s => s[LOUDNESS]), "LUFS", "songs per loudness");
histogram(document.getElementById("gain-histogram"), ok.map(s => s[GAIN]), "dB", "songs per gain");

listed(document.getElementById("clipping"), clipping,
       [nameColumn, column("gain", GAIN, "dB", true), column("true peak", PEAK, "dBTP"),
        {title: "after the gain", num: true, text: s => figure(peakAfterGain(s), "dBTP", true)}],
       "No song would clip at this target.");
listed(document.getElementById("albums"), albums,
       [{title: "album (folder)", cls: "name", text: a => folders[a.folder] || "."}, {title: "songs", num: true, text: a => String(a.songs)},
        {title: "quietest", num: true, text: a => figure(a.low, "LUFS")}, {title: "loudest", num: true, text: a => figure(a.high, "LUFS")},
        {title: "spread", num: true, text: a => figure(a.high - a.low, "LU")}, {title: "album gain", num: true, text: a => figure(a.gain, "dB", true)}],
       "No folder holds two measured songs.");
const byLoudness = ok.slice().sort((a, b) => b[LOUDNESS] - a[LOUDNESS]);
const extremeColumns = [nameColumn, column("loudness", LOUDNESS, "LUFS"), column("gain", GAIN, "dB", true)];
listed(document.getElementById("loudest"), byLoudness.slice(0, 10), extremeColumns, "No song measured.");
listed(document.getElementById("quietest"), byLoudness.slice(-10).reverse(), extremeColumns, "No song measured.");
listed(document.getElementById("estimated"), estimated, [nameColumn, column("loudness", LOUDNESS, "LUFS"), column("gain", GAIN, "dB", true)],
       "None: every song was measured whole.");

const failureBox = document.getElementById("failures");
if (failures.length + silent.length === 0) {
  failureBox.append(element("p", {class: "note"}, "None: every song was measured."));
} else {
  const reasons = new Map();
  for (const s of failures.concat(silent)) reasons.set(s[ERROR], (reasons.get(s[ERROR]) || 0) + 1);
  failureBox.append(table([{title: "reason", cls: "name", text: r => r[0]}, {title: "songs", num: true, text: r => String(r[1])}],
                          [...reasons.entries()].sort((a, b) => b[1] - a[1]), 0));
  listed(failureBox, failures.concat(silent), [nameColumn, {title: "status", text: s => STATUS_NAMES[s[STATUS]]},
                                               {title: "reason", cls: "name", text: s => s[ERROR]}], "");
}

// The table of every song, one page at a time.
const columns = [
  {key: "song", title: "song", cls: "name", text: pathOf, value: pathOf},
  {key: "format", title: "format", text: s => s[FORMAT], value: s => s[FORMAT]},
  {key: "status", title: "status", text: s => STATUS_NAMES[s[STATUS]], value: s => s[STATUS]},
  {key: "loudness", title: "loudness (LUFS)", num: true, text: s => figure(s[LOUDNESS]), value: s => s[LOUDNESS]},
  {key: "gain", title: "gain (dB)", num: true, text: s => figure(s[GAIN], "", true), value: s => s[GAIN]},
  {key: "peak", title: "true peak (dBTP)", num: true, text: s => figure(s[PEAK]), value: s => s[PEAK]},
  {key: "range", title: "range (LU)", num: true, text: s => figure(s[RANGE]), value: s => s[RANGE]},
  {key: "album-gain", title: "album gain (dB)", num: true, text: s => figure(s[ALBUM_GAIN], "", true), value: s => s[ALBUM_GAIN]},
];
let order = songs.map((_, k) => k), page = 0, sortedBy = null, descending = false;
const tableHead = document.querySelector("#songs thead"), tableBody = document.querySelector("#songs tbody");
const pager = document.getElementById("pager");
const headRow = element("tr");
for (const c of columns) {
  const th = element("th", {"data-key": c.key, class: c.num ? "num" : "", scope: "col"}, c.title);
  th.addEventListener("click", () => sortBy(c, th));
  headRow.append(th);
}
tableHead.append(headRow);

// Songs without a value go last whichever the direction.
function sortBy(c, th) {
  descending = sortedBy === c ? !descending : false;
  sortedBy = c;
  const values = songs.map(c.value);
  const sign = descending ? -1 : 1;
  order.sort((a, b) => {
    const x = values[a], y = values[b];
    if (x === null || y === null) return (x === null) - (y === null) || a - b;
    return (x < y ? -sign : x > y ? sign : 0) || a - b;
  });
  for (const other of headRow.children) other.removeAttribute("aria-sort");
  th.setAttribute("aria-sort", descending ? "descending" : "ascending");
  page = 0;
  showPage();
}

function showPage() {
  const pages = Math.max(1, Math.ceil(order.length / PAGE_ROWS));
  page = Math.min(Math.max(page, 0), pages - 1);
  const rows = [];
  for (const k of order.slice(page * PAGE_ROWS, (page + 1) * PAGE_ROWS)) {
    const row = element("tr", {"data-index": k}, ...columns.map(c => element("td", {class: c.num ? "num" : c.cls || ""}, c.text(songs[k]))));
    row.addEventListener("click", () => showSong(songs[k]));
    rows.push(row);
  }
  tableBody.replaceChildren(...rows);
  const button = (label, to, disabled) => {
    const b = element("button", disabled ? {disabled: ""} : {}, label);
    b.addEventListener("click", () => { page = to; showPage(); });
    return b;
  };
  pager.replaceChildren(button("first", 0, page === 0), button("previous", page - 1, page === 0),
                        element("span", {id: "page-of"}, `page ${page + 1} of ${pages} (${order.length} songs)`),
                        button("next", page + 1, page >= pages - 1), button("last", pages - 1, page >= pages - 1));
}

// A song's figures as a picture: its loudness and the target on one scale with the gain between
// them, its true peak before and after the gain on another beside full scale.
function songPicture(s) {
  const W = 640, H = 176, left = 44, right = W - 44;
  const svg = svgElement("svg", {width: W, height: H, viewBox: `0 0 ${W} ${H}`, role: "img",
                                 "aria-label": "figures of " + pathOf(s)});
  const scale = (value, low, high) => left + (Math.min(Math.max(value, low), high) - low) / (high - low) * (right - left);
  const axis = (y, low, high, step, unit) => {
    svg.append(svgElement("line", {x1: left, y1: y, x2: right, y2: y, stroke: "#1a1a1a"}));
    for (let v = low; v <= high; v += step) {
      svg.append(svgElement("line", {x1: scale(v, low, high), y1: y, x2: scale(v, low, high), y2: y + 4, stroke: "#1a1a1a"}));
      svg.append(svgElement("text", {x: scale(v, low, high), y: y + 17, "text-anchor": "middle"}, minus(String(v)) + " " + unit));
    }
  };
  // A mark on an axis, its label on one of two lines above it, towards the middle of the picture.
  const mark = (x, y, colour, label, line) => {
    svg.append(svgElement("rect", {x: x - 2, y: y - 14 - 16 * line, width: 4, height: 14 + 16 * line, fill: colour}));
    svg.append(svgElement("text", {x: x, y: y - 18 - 16 * line, "text-anchor": x > W / 2 ? "end" : "start", fill: colour}, label));
  };
  axis(64, -40, 0, 5, "LUFS");
  const loud = scale(s[LOUDNESS], -40, 0), goal = scale(target, -40, 0);
  svg.append(svgElement("line", {x1: loud, y1: 57, x2: goal, y2: 57, stroke: "#d55e00", "stroke-width": 3}));
  mark(goal, 64, "#d55e00", "target " + figure(target, "LUFS") + ", gain " + figure(s[GAIN], "dB", true), 0);
  mark(loud, 64, "#1f4e79", "loudness " + figure(s[LOUDNESS], "LUFS"), 1);
  axis(150, -30, 6, 6, "dB");
  if (s[PEAK] !== null) {
    const zero = scale(0, -30, 6);
    svg.append(svgElement("rect", {x: zero, y: 130, width: right - zero, height: 20, fill: "#f4d6d6"}));
    mark(scale(s[PEAK], -30, 6), 150, "#1a1a1a", "true peak " + figure(s[PEAK], "dBTP"), 0);
    mark(scale(peakAfterGain(s), -30, 6), 150, "#b2182b", "after the gain " + figure(peakAfterGain(s), "dBTP", true), 1);
  }
  return svg;
}

const shellQuoted = text => "'" + text.replace(/'/g, "'\\''") + "'";
function showSong(s) {
  const detail = document.getElementById("song-detail");
  const facts = `${STATUS_NAMES[s[STATUS]]} \u00b7 ${s[FORMAT]} \u00b7 loudness ${figure(s[LOUDNESS], "LUFS")} \u00b7 gain ${figure(s[GAIN], "dB", true)}` +
                ` \u00b7 true peak ${figure(s[PEAK], "dBTP")} \u00b7 range ${figure(s[RANGE], "LU")}` +
                (s[ESTIMATED] ? " \u00b7 estimated" : "") + (s[ERROR] ? " \u00b7 " + s[ERROR] : "");
  const command = s[HEX] ? `(the name is not UTF-8; its bytes: ${s[HEX]})`
                         : `amplora picture --loudness ${shellQuoted(pathOf(s))} -o song.svg`;
  detail.replaceChildren(element("h3", {id: "detail-name"}, pathOf(s)), element("p", {}, facts),
                         ...(measured(s) ? [songPicture(s)] : []),
                         element("p", {class: "note"}, "Its loudness over time: ", element("code", {}, command)));
  detail.hidden = false;
}

showPage();
document.body.setAttribute("data-ready", "1");
})();
</script>
</body>
</html>
)PAGE";

}  // namespace

// The JSON must be an object with target, folders and songs, since the script uses the two arrays
// without testing for them. Both arrays may be empty: the histograms and lists then show a note in
// place of their content, and the table shows page 1 of 1 without rows. Long lists are cut by the
// script, not here: 130 clipping songs give 100 rows and the words "and 30 more", while the table
// of every song still reaches them all through its pages.
std::string library_report_page(const std::string &data_json) {
    // This copy ends inside the open data element, so whatever is appended next becomes that
    // element's text. Of the boxes it sets up, song-detail starts hidden and is shown by the first
    // click on a row of the table.
    std::string page = kHead;
    page += data_json;
    // The script's charts group songs by whole units in at most 60 bars: -14.2 and -9.5 round down
    // to -15 and -10, giving 6 bars with the songs in the first and last, while a span of 90 units
    // gives 45 bars of 2. In the table, the first click on a column sorts upwards and a second one
    // downwards; equal values keep the scan's order either way, because the comparison falls back
    // to the song's index. showPage holds the page number in range and builds 100 rows at most, so
    // 250 songs make three pages.
    page += kTail;
    // In the finished page, a song's picture holds each mark within its axis: on the scale from
    // -40 to 0 LUFS, drawn from x 44 to 596, a target of -18 falls at 347.6, and a loudness of -45
    // sits at the left end while its label still gives -45.00. Albums count measured songs only
    // and need two of them: -12.00 and -8.50 give a spread of 3.50 LU. The album gain shown is the
    // last one in the folder that is not null. Failure reasons are counted by their exact text, so
    // messages that differ in one word make separate lines.
    return page;
}

}  // namespace amplora::cli
