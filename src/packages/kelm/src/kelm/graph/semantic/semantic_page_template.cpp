// The semantic graph page. Every value from the data reaches the document as a text node
// (`textContent`), never as markup, so names, values and paths show exactly as written. A node's
// children show in the order of their file (line and column as numbers); only unfolded nodes
// draw their children, and blocks inside blocks start folded, so that a page of deep script opens
// at once. The links object names the page of each node shown elsewhere when a large family is
// split over several pages ("" names the index).

#include "kelm/graph/semantic/semantic_page_template.h"

namespace kelm::graph::semantic {

namespace {

// The script indexes nodes by id and splits the edges: "contains" edges give the tree, all others
// the outgoing and incoming lists. Selecting, folding or toggling changes the shared state and
// redraws the tree from scratch. A node is drawn only through its parent, so hiding a node hides
// everything below it. Lines are subtracted as numbers, so 9 comes before 10, and a missing line
// counts as -1 and comes first. Member names must match the JSON writer's exactly. The text must
// never contain the raw string's closing delimiter, a parenthesis followed by PAGE and a quote.
constexpr std::string_view kPage = R"PAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>kelm semantic graph - __FAMILY__</title>
<style>
:root { color-scheme: light dark; }
* { box-sizing: border-box; }
html, body { margin: 0; height: 100%; }
body {
  background: #0f1115;
  color: #e6e9ef;
  font-family: system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif;
  font-size: 14px;
}
code { font-family: ui-monospace, SFMono-Regular, Menlo, Consolas, "Liberation Mono", monospace; font-size: 12px; }
.layout { display: grid; grid-template-columns: 280px minmax(0, 1fr) 360px; height: 100vh; }
.layout > section { overflow: auto; padding: 12px 14px; }
#left { border-right: 1px solid #232838; }
#details-column { background: #121724; border-left: 1px solid #232838; }
h1 { font-size: 18px; margin: 0 0 8px; }
h2 { font-size: 16px; margin: 0 0 8px; }
h3 { font-size: 13px; margin: 12px 0 4px; color: #aab1c4; }
#controls label { display: block; margin: 4px 0; cursor: pointer; }
ul.tree, ul.tree ul { list-style: none; margin: 0; padding-left: 18px; }
ul.tree { padding-left: 0; }
ul.tree li { margin: 3px 0; }
button.node {
  background: none; border: 1px solid transparent; border-radius: 4px; color: inherit;
  cursor: pointer; font: inherit; padding: 1px 4px; text-align: left;
}
button.node:hover { border-color: #3b4261; }
button.node.active { outline: 2px solid #7aa2f7; }
button.fold { background: none; border: none; color: #aab1c4; cursor: pointer; font: inherit; padding: 0 2px; width: 1.2em; }
a.page { color: #7aa2f7; margin-left: 6px; font-size: 12px; }
.badge {
  display: inline-block; margin: 0 0 0 6px; padding: 0 6px; border-radius: 8px;
  background: #1f2535; color: #c0c6d8; font-size: 11px;
}
.edges, .evidence { margin: 2px 0 0 10px; font-size: 12px; color: #aab1c4; }
.edges a { color: #7aa2f7; cursor: pointer; text-decoration: underline; }
.edges code { margin-left: 6px; }
#details ul { margin: 2px 0; padding-left: 18px; }
#details p { margin: 4px 0; }
</style>
</head>
<body>
<div class="layout">
<section id="left">
<h1>Semantic Graph</h1>
<p><code id="family-id">__FAMILY__</code></p>
<p id="up"></p>
<div id="controls"></div>
</section>
<section id="tree-column"><ul class="tree" id="tree"></ul></section>
<section id="details-column">
<h2>Details</h2>
<div id="details">Select a node.</div>
</section>
</div>
<script id="semantic-graph-data" type="application/json">__JSON__</script>
<script id="semantic-graph-links" type="application/json">__LINKS__</script>
<script>
(function () {
  "use strict";
  var graph = JSON.parse(document.getElementById("semantic-graph-data").textContent);
  var links = JSON.parse(document.getElementById("semantic-graph-links").textContent);
  var TOGGLES = [
    ["show_contains", "Show contains"],
    ["show_overrides", "Show overrides"],
    ["show_intra_family_refs", "Show intra-family refs"],
    ["show_cross_family_refs", "Show cross-family refs"],
    ["show_external_refs", "Show external refs"],
    ["show_nested_blocks", "Show nested blocks"],
    ["show_evidence_leaves", "Show evidence leaves"],
    ["show_unreferenced_blocks", "Show unreferenced blocks"],
    ["show_unreferenced_definitions", "Show unreferenced definitions"]
  ];
  var EDGE_TOGGLE = {
    overrides: "show_overrides",
    references_intra_family: "show_intra_family_refs",
    references_cross_family: "show_cross_family_refs",
    references_external: "show_external_refs"
  };
  var EVIDENCE = [
    ["resource_references", "Resource references"],
    ["scalar_assignments", "Scalar assignments"],
    ["symbol_references", "Symbol references"],
    ["key_usages", "Key usages"],
    ["alias_usages", "Alias usages"]
  ];
  var COUNT_BADGES = [
    ["resource_reference_count", " refs"],
    ["scalar_assignment_count", " scalars"],
    ["symbol_reference_count", " symbol refs"],
    ["key_usage_count", " keys"]
  ];

  var state = {};
  TOGGLES.forEach(function (t) { state[t[0]] = !!graph.defaults[t[0]]; });
  var selected = null;

  var byId = new Map();
  var children = new Map();
  var outgoing = new Map();
  var incoming = new Map();
  graph.nodes.forEach(function (n) { byId.set(n.id, n); });
  function push(map, key, value) {
    var list = map.get(key);
    if (!list) { list = []; map.set(key, list); }
    list.push(value);
  }
  var hasParent = new Set();
  graph.edges.forEach(function (e) {
    if (e.kind === "contains") {
      push(children, e.from, e.to);
      hasParent.add(e.to);
    } else {
      push(outgoing, e.from, e);
      push(incoming, e.to, e);
    }
  });
  function position(id) { var n = byId.get(id); return n || {}; }
  children.forEach(function (list) {
    list.sort(function (a, b) {
      var x = position(a), y = position(b);
      var lx = x.line === undefined ? -1 : x.line, ly = y.line === undefined ? -1 : y.line;
      if (lx !== ly) return lx - ly;
      var cx = x.column === undefined ? -1 : x.column, cy = y.column === undefined ? -1 : y.column;
      if (cx !== cy) return cx - cy;
      var tx = String(x.label), ty = String(y.label);
      if (tx !== ty) return tx < ty ? -1 : 1;
      return (x.precedence || 0) - (y.precedence || 0);
    });
  });
  var unfolded = new Set();
  graph.nodes.forEach(function (n) {
    if (n.kind !== "semantic_block") unfolded.add(n.id);
  });

  function el(tag, text, cls) {
    var node = document.createElement(tag);
    if (text !== undefined && text !== null) node.textContent = String(text);
    if (cls) node.className = cls;
    return node;
  }
  function evidence(n, key) { return Array.isArray(n[key]) ? n[key] : []; }
  function labelOf(id) { var n = byId.get(id); return n ? n.label : id; }
  function edgeShown(kind) { var t = EDGE_TOGGLE[kind]; return t !== undefined && state[t]; }
  function nodeShown(n) {
    if (n.kind === "semantic_block") {
      return state.show_nested_blocks && (state.show_unreferenced_blocks || n.referenced);
    }
    if (n.kind === "definition") return state.show_unreferenced_definitions || n.referenced;
    if (n.kind === "external_target") return false;
    return true;
  }

  function select(id) {
    selected = id;
    renderTree();
    renderDetails();
  }
  function selectLink(id) {
    var a = el("a", labelOf(id));
    if (!byId.has(id) && links[id] !== undefined) {
      a.href = links[id];
      return a;
    }
    a.href = "#";
    a.addEventListener("click", function (ev) { ev.preventDefault(); select(id); });
    return a;
  }

  function renderControls() {
    var box = document.getElementById("controls");
    box.replaceChildren();
    TOGGLES.forEach(function (t) {
      var label = el("label");
      var input = document.createElement("input");
      input.type = "checkbox";
      input.id = "toggle-" + t[0];
      input.checked = state[t[0]];
      input.addEventListener("change", function () {
        state[t[0]] = input.checked;
        renderControls();
        renderTree();
        if (selected !== null) renderDetails();
      });
      label.appendChild(input);
      label.appendChild(document.createTextNode(" " + t[1]));
      box.appendChild(label);
    });
  }

  function badges(n) {
    var out = [el("span", n.kind, "badge")];
    if (n.mod_id !== undefined) out.push(el("span", n.mod_id, "badge"));
    if (n.precedence !== undefined) out.push(el("span", "precedence " + n.precedence, "badge"));
    if (n.scope_kind !== undefined) out.push(el("span", n.scope_kind, "badge"));
    if (n.referenced) out.push(el("span", "referenced", "badge"));
    COUNT_BADGES.forEach(function (c) {
      if (n[c[0]]) out.push(el("span", n[c[0]] + c[1], "badge"));
    });
    return out;
  }

  function edgeList(n) {
    var box = el("div", null, "edges");
    (outgoing.get(n.id) || []).forEach(function (e) {
      if (!edgeShown(e.kind)) return;
      var line = el("div");
      var kind = state.show_overrides ? e.kind.split("references_").join("") : e.kind;
      line.appendChild(document.createTextNode(kind + " \u2192 "));
      line.appendChild(selectLink(e.to));
      if (e.count !== undefined) line.appendChild(document.createTextNode(" \u00d7" + e.count));
      if (e.label !== undefined) line.appendChild(el("code", e.label));
      box.appendChild(line);
    });
    return box;
  }

  function evidencePreview(n) {
    var box = el("div", null, "evidence");
    var items = evidence(n, "resource_references").slice(0, 3).concat(evidence(n, "scalar_assignments").slice(0, 3));
    items.forEach(function (item) {
      box.appendChild(el("span", item.label + "=" + (item.value === undefined ? "" : item.value), "badge"));
    });
    return box;
  }

  function shownChildren(n) {
    if (!(state.show_contains || n.kind === "family")) return [];
    return (children.get(n.id) || []).map(function (id) { return byId.get(id); })
      .filter(function (child) { return child && nodeShown(child); });
  }

  function treeItem(n) {
    var li = el("li");
    li.dataset.nodeId = n.id;
    var below = shownChildren(n);
    var fold = el("button", below.length === 0 ? "" : (unfolded.has(n.id) ? "\u25be" : "\u25b8"), "fold");
    fold.type = "button";
    if (below.length > 0) {
      fold.addEventListener("click", function () {
        if (unfolded.has(n.id)) unfolded.delete(n.id); else unfolded.add(n.id);
        renderTree();
      });
    }
    li.appendChild(fold);
    var button = el("button", null, n.id === selected ? "node active" : "node");
    button.type = "button";
    button.appendChild(el("b", n.label));
    button.addEventListener("click", function () { select(n.id); });
    li.appendChild(button);
    badges(n).forEach(function (b) { li.appendChild(b); });
    if (links[n.id] !== undefined) {
      var page = el("a", n.kind === "family" ? "all files" : "open its page", "page");
      page.href = links[n.id];
      li.appendChild(page);
    }
    li.appendChild(edgeList(n));
    if (state.show_evidence_leaves) li.appendChild(evidencePreview(n));
    if (below.length > 0 && unfolded.has(n.id)) {
      var list = el("ul");
      below.forEach(function (child) { list.appendChild(treeItem(child)); });
      li.appendChild(list);
    }
    return li;
  }

  function renderTree() {
    var tree = document.getElementById("tree");
    tree.replaceChildren();
    var roots = graph.nodes.filter(function (n) { return n.kind === "family"; });
    if (roots.length === 0) {
      roots = graph.nodes.filter(function (n) { return n.kind === "contributor_file" && !hasParent.has(n.id); });
    }
    roots.forEach(function (n) { tree.appendChild(treeItem(n)); });
  }

  function para(prefix, value) {
    var p = el("p", prefix);
    p.appendChild(el("code", value));
    return p;
  }

  function edgeSection(box, title, edges, arrow, end) {
    var shown = edges.filter(function (e) { return edgeShown(e.kind); });
    if (shown.length === 0) return;
    box.appendChild(el("h3", title));
    var list = el("ul");
    shown.forEach(function (e) {
      list.appendChild(el("li", e.kind + arrow + labelOf(e[end])));
    });
    box.appendChild(list);
  }

  function renderDetails() {
    var box = document.getElementById("details");
    box.replaceChildren();
    var n = selected === null ? undefined : byId.get(selected);
    if (!n) {
      box.textContent = "Select a node.";
      return;
    }
    box.appendChild(el("p")).appendChild(el("b", n.label));
    box.appendChild(el("p")).appendChild(el("code", n.kind));
    if (n.mod_id !== undefined) box.appendChild(para("mod: ", n.mod_id));
    if (n.path !== undefined) box.appendChild(para("path: ", n.path));
    if (n.definition_key !== undefined) {
      var def = para("definition: ", n.definition_key);
      def.appendChild(document.createTextNode(" = "));
      def.appendChild(el("code", n.definition_value === undefined ? "" : n.definition_value));
      box.appendChild(def);
    }
    if (n.scope_id !== undefined) box.appendChild(para("scope: ", n.scope_id));
    EVIDENCE.forEach(function (section) {
      var items = evidence(n, section[0]);
      if (items.length === 0) return;
      box.appendChild(el("h3", section[1]));
      var list = el("ul");
      items.forEach(function (item) {
        var li = el("li");
        li.appendChild(el("code", item.label));
        if (item.value !== undefined && item.value !== "") {
          li.appendChild(document.createTextNode(" = "));
          li.appendChild(el("code", item.value));
        }
        li.appendChild(document.createTextNode(" (" + item.line + ":" + item.column + ")"));
        list.appendChild(li);
      });
      box.appendChild(list);
    });
    edgeSection(box, "Outgoing edges", outgoing.get(n.id) || [], " \u2192 ", "to");
    edgeSection(box, "Incoming edges", incoming.get(n.id) || [], " \u2190 ", "from");
  }

  if (links[""] !== undefined) {
    var up = el("a", "\u2190 all files of the family", "page");
    up.href = links[""];
    document.getElementById("up").appendChild(up);
  }
  renderControls();
  renderTree();
  renderDetails();
})();
</script>
</body>
</html>
)PAGE";

}  // namespace

// Returns the unfilled template as a view of static storage, so the caller makes its own text from
// it. "__FAMILY__" stands in two places, the title and the left column, and both need filling;
// "__JSON__" and "__LINKS__" stand in one each. The family id lands in markup and needs HTML
// escaping. The other two land in script elements, where browsers do not decode character
// references, so HTML escaping would break the JSON; "<" has to be written as a JSON escape there.
// The links must be an object even when empty, because the script looks up ids in it.
std::string_view semantic_page_template() { return kPage; }

}  // namespace kelm::graph::semantic
