"""The site's style sheet and search script, written beside the pages. Both work from
file:// without a network: the search reads its index from a script file, not by fetching."""

STYLE = """\
:root {
  color-scheme: light dark;
  --bg: #ffffff; --fg: #1d2430; --muted: #5b6472; --border: #dde2ea; --accent: #2c5d9c;
  --accent-bg: #eef3fb; --code-bg: #f4f6f9; --row-alt: #f8f9fb; --mark: #fff1b8;
  --pass: #1d7a3a; --fail: #b42318; --unknown: #946200; --error: #8b2fa8;
  --diagram-node: #e8f0fb; --diagram-line: #3d6aa8; --diagram-text: #1d2430; --diagram-edge: #4b5058;
  --diagram-cluster: #f6f7f9; --diagram-cluster-line: #c9ced6;
}
@media screen and (prefers-color-scheme: dark) {
  :root {
    --bg: #14171c; --fg: #e3e6eb; --muted: #9aa3b1; --border: #2d333d; --accent: #8ab4f8;
    --accent-bg: #1c2532; --code-bg: #1b1f26; --row-alt: #171b21; --mark: #463a10;
    --pass: #5cc27c; --fail: #ff7b72; --unknown: #e3b341; --error: #d2a8ff;
    --diagram-node: #1f2b3b; --diagram-line: #7aa2d6; --diagram-text: #e3e6eb; --diagram-edge: #a9b1bd;
    --diagram-cluster: #1a1e24; --diagram-cluster-line: #3a414c;
  }
}
* { box-sizing: border-box; }
html { scroll-padding-top: 4.5rem; }
body {
  margin: 0; background: var(--bg); color: var(--fg);
  font: 16px/1.55 system-ui, -apple-system, "Segoe UI", "DejaVu Sans", "Helvetica Neue", Arial, sans-serif;
}
a { color: var(--accent); text-decoration: none; }
a:hover { text-decoration: underline; }
header.top {
  position: sticky; top: 0; z-index: 10; display: flex; flex-wrap: wrap; align-items: center;
  gap: .4rem 1.5rem; padding: .6rem 1.5rem; background: var(--bg); border-bottom: 1px solid var(--border);
}
header.top .brand { font-weight: 650; font-size: 1.05rem; color: var(--fg); }
header.top nav { display: flex; gap: 1.1rem; font-size: .95rem; }
header.top nav a[aria-current] { color: var(--fg); font-weight: 600; }
.search { position: relative; margin-left: auto; }
.search input {
  width: 16rem; padding: .35rem .6rem; font: inherit; font-size: .9rem; color: var(--fg);
  background: var(--code-bg); border: 1px solid var(--border); border-radius: 6px;
}
.search ol {
  position: absolute; right: 0; top: 2.2rem; width: 24rem; max-height: 60vh; overflow-y: auto; margin: 0;
  padding: .3rem 0; list-style: none; background: var(--bg); border: 1px solid var(--border);
  border-radius: 6px; box-shadow: 0 6px 24px rgba(0, 0, 0, .18);
}
.search li a, .search li.empty { display: block; padding: .3rem .8rem; color: var(--fg); }
.search li a:hover, .search li a:focus { background: var(--accent-bg); text-decoration: none; }
.search .meta { display: block; color: var(--muted); font-size: .8rem; }
main { max-width: 80rem; margin: 0 auto; padding: 1.2rem 1.5rem 3rem; }
h1 { font-size: 1.9rem; line-height: 1.25; margin: .6rem 0 .4rem; overflow-wrap: anywhere; }
h2 { font-size: 1.3rem; margin: 2.4rem 0 .8rem; padding-bottom: .3rem; border-bottom: 1px solid var(--border); }
h2 .count-inline { color: var(--muted); font-weight: 400; font-size: 1rem; }
.lead { color: var(--muted); margin: 0 0 1.2rem; }
.crumbs { font-size: .9rem; color: var(--muted); }
.contents { display: flex; flex-wrap: wrap; gap: .3rem 1rem; font-size: .92rem; margin: .8rem 0 0; padding: 0; list-style: none; }
.counts { display: grid; grid-template-columns: repeat(auto-fill, minmax(9.5rem, 1fr)); gap: .6rem; margin: 1rem 0; }
.count { border: 1px solid var(--border); border-radius: 8px; padding: .55rem .8rem; }
.count b { display: block; font-size: 1.55rem; font-weight: 650; font-variant-numeric: tabular-nums; }
.count span { color: var(--muted); font-size: .88rem; }
.table-wrap { overflow-x: auto; }
table { border-collapse: collapse; width: 100%; font-size: .92rem; }
th, td { text-align: left; padding: .4rem .65rem; border-bottom: 1px solid var(--border); vertical-align: top; }
th { color: var(--muted); font-size: .76rem; font-weight: 600; text-transform: uppercase; letter-spacing: .04em; white-space: nowrap; }
tbody tr:nth-child(even) { background: var(--row-alt); }
tbody tr:target { background: var(--mark); }
th.num, td.num { text-align: right; }
td.num { font-variant-numeric: tabular-nums; white-space: nowrap; }
td { overflow-wrap: break-word; }
td .meta { display: block; color: var(--muted); font-size: .84em; margin-top: .1rem; }
.place { color: var(--muted); font-size: .84em; white-space: nowrap; }
code, pre, kbd { font-family: ui-monospace, "DejaVu Sans Mono", Menlo, Consolas, monospace; font-size: .86em; }
code { background: var(--code-bg); padding: .05rem .3rem; border-radius: 4px; }
pre.decl {
  margin: .35rem 0 0; padding: .45rem .7rem; background: var(--code-bg); border-radius: 6px;
  white-space: pre-wrap; overflow-wrap: anywhere;
}
ul.plain { margin: 0; padding-left: 1.1rem; }
.attrs { margin: 0; padding: 0; list-style: none; }
.attrs li { margin: 0; }
.attrs .key { color: var(--muted); }
.badge {
  display: inline-block; padding: .02rem .5rem; border-radius: 999px; border: 1px solid currentColor;
  font-size: .78rem; font-weight: 650; text-transform: uppercase; letter-spacing: .03em; white-space: nowrap;
}
.status-pass { color: var(--pass); } .status-fail { color: var(--fail); }
.status-unknown { color: var(--unknown); } .status-error { color: var(--error); }
.status-not-evaluated { color: var(--muted); }
.severity { white-space: nowrap; font-size: .9em; }
.severity::before { content: ""; display: inline-block; width: .55em; height: .55em; margin-right: .35em; border-radius: 50%; background: currentColor; }
.severity-error, .severity-critical { color: var(--fail); } .severity-warning { color: var(--unknown); }
.severity-info { color: var(--muted); }
.violations { margin: 0; padding: 0; list-style: none; font-size: .9em; }
.diagram {
  margin: 1rem 0; padding: .6rem; border: 1px solid var(--border); border-radius: 8px; overflow: auto;
  max-height: 85vh; background: var(--bg);
}
.diagram svg { display: block; max-width: 100%; height: auto; margin: 0 auto; }
.diagram-links { font-size: .88rem; color: var(--muted); margin: -.4rem 0 1rem; }
.note { color: var(--muted); border-left: 3px solid var(--border); padding: .3rem .9rem; margin: 1rem 0; }
footer { max-width: 80rem; margin: 0 auto; padding: 1rem 1.5rem 2rem; color: var(--muted); font-size: .85rem; }
pre.source { counter-reset: line; margin: 0; padding: .6rem 0; background: var(--code-bg); border-radius: 8px; overflow-x: auto; }
pre.source .line { display: block; padding: 0 1rem 0 0; min-height: 1.4em; }
pre.source .line::before {
  counter-increment: line; content: counter(line); display: inline-block; width: 4.5em; margin-right: 1rem;
  padding-right: .8rem; text-align: right; color: var(--muted); border-right: 1px solid var(--border);
  user-select: none;
}
pre.source .line:target { background: var(--mark); }

/* Diagrams drawn by Graphviz carry their own colours; these follow the colour scheme.
   Print always takes the light scheme. */
.diagram svg .node.entity path, .diagram svg .node.entity polygon, .diagram svg .node.namespace polygon {
  fill: var(--diagram-node); stroke: var(--diagram-line);
}
.diagram svg .cluster.namespace path, .diagram svg .cluster.namespace polygon {
  fill: var(--diagram-cluster); stroke: var(--diagram-cluster-line);
}
.diagram svg .cluster.external path, .diagram svg .cluster.external polygon { stroke: var(--diagram-cluster-line); }
.diagram svg .edge.flow path, .diagram svg .edge.namespace_flow path { stroke: var(--diagram-edge); }
.diagram svg .edge.flow polygon, .diagram svg .edge.namespace_flow polygon { fill: var(--diagram-edge); stroke: var(--diagram-edge); }
.diagram svg text { fill: var(--diagram-text); }
.diagram svg .node.external text, .diagram svg .cluster text { fill: var(--muted); }
@media screen and (prefers-color-scheme: dark) {
  .diagram svg .node.role ellipse { fill: #3a2f19; }
  .diagram svg .node.instance polygon, .diagram svg .node.instance polyline { fill: #1b3322; }
  .diagram svg .node.resource_instance path { fill: #3b261b; }
  .diagram svg .node.external path, .diagram svg .node.external polygon { fill: none; stroke: var(--muted); }
}

@media print {
  header.top, .search, .diagram-links, .contents { display: none; }
  body { font-size: 11pt; background: #fff; color: #000; }
  main { max-width: none; padding: 0; }
  a { color: inherit; }
  .diagram { border: none; max-height: none; overflow: visible; padding: 0; }
  table { font-size: 9pt; }
  tr, pre, .count { break-inside: avoid; }
  h2 { break-after: avoid; }
  tbody tr:nth-child(even) { background: none; }
}
"""

SEARCH = """\
// Search over every declared name: the index is a script (window.KIV_SEARCH), so the site
// needs no server. Each entry is [kind, name, namespace, page]. Names are put into the
// page as text (textContent), never as markup.
(function () {
  "use strict";
  var input = document.getElementById("search");
  var list = document.getElementById("search-results");
  var index = window.KIV_SEARCH || [];
  if (!input || !list) { return; }
  var limit = 40;

  function entry(item) {
    var li = document.createElement("li");
    var link = document.createElement("a");
    link.href = item[3];
    link.textContent = item[1];
    var meta = document.createElement("span");
    meta.className = "meta";
    meta.textContent = item[0] + " in " + item[2];
    link.appendChild(meta);
    li.appendChild(link);
    return li;
  }

  function show(query) {
    list.textContent = "";
    var wanted = query.trim().toLowerCase();
    if (!wanted) { list.hidden = true; return; }
    var starts = [], contains = [];
    for (var i = 0; i < index.length && starts.length < limit; i++) {
      var name = index[i][1].toLowerCase();
      var at = name.indexOf(wanted);
      if (at === 0) { starts.push(index[i]); }
      else if ((at > 0 || (index[i][2] + "." + name).toLowerCase().indexOf(wanted) >= 0) && contains.length < limit) {
        contains.push(index[i]);
      }
    }
    var found = starts.concat(contains).slice(0, limit);
    found.forEach(function (item) { list.appendChild(entry(item)); });
    if (!found.length) {
      var none = document.createElement("li");
      none.className = "empty";
      none.textContent = "No declaration matches";
      list.appendChild(none);
    }
    list.hidden = false;
  }

  input.addEventListener("input", function () { show(input.value); });
  input.addEventListener("keydown", function (event) {
    if (event.key === "Enter") {
      var first = list.querySelector("a");
      if (first) { window.location.href = first.href; }
    } else if (event.key === "Escape") {
      input.value = "";
      show("");
    }
  });
  document.addEventListener("keydown", function (event) {
    if (event.key === "/" && document.activeElement !== input) {
      event.preventDefault();
      input.focus();
    }
  });
  document.addEventListener("click", function (event) {
    if (!list.contains(event.target) && event.target !== input) { list.hidden = true; }
  });
  // A page opened as page.html?q=TEXT starts with that search.
  var asked = new URLSearchParams(window.location.search).get("q");
  if (asked) {
    input.value = asked;
    show(asked);
  }
})();
"""
