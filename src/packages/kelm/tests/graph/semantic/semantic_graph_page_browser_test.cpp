// The semantic graph page in a real headless browser: what it draws with the defaults, and what
// ticking a toggle and selecting a node change. Skipped, saying why, when no browser is found.

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kelm/graph/semantic/semantic_graph_files.h"
#include "testing/temp_dir.h"

namespace kelm::graph::semantic {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Searches by name first and by directory second, so a chromium in the last directory of PATH wins
// over a google-chrome in the first. An unset PATH counts as no browser.
std::optional<fs::path> find_browser() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  for (const char* name : {"chromium", "chromium-browser", "google-chrome", "google-chrome-stable"}) {
    std::string_view dirs = path;
    while (!dirs.empty()) {
      // Without a further colon, find returns npos and the minimum turns it into the rest of the
      // list. For "/usr/bin:/bin" the first pass gives 8 and the second gives 4, the whole
      // remainder.
      const std::size_t colon = std::min(dirs.find(':'), dirs.size());
      // An empty entry between two colons yields the bare name, which is looked up in the current
      // directory, as a shell would do.
      const fs::path candidate = fs::path(dirs.substr(0, colon)) / name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      // Steps over the directory and its colon. The last directory has no colon, and removing more
      // than the view holds would be undefined, hence the minimum.
      dirs.remove_prefix(std::min(colon + 1, dirs.size()));
    }
  }
  return std::nullopt;
}

SemanticGraphNode node(std::string id, SemanticNodeKind kind, std::string label, bool referenced) {
  SemanticGraphNode n;
  n.id = std::move(id);
  n.kind = kind;
  n.label = std::move(label);
  n.referenced = referenced;
  // Blocks and external targets are marked as not visible by default, so the page starts without
  // "block @ 2" until its toggle is ticked.
  n.default_visible = kind != SemanticNodeKind::SemanticBlock && kind != SemanticNodeKind::ExternalTarget;
  return n;
}

// The family with the base game's file and a mod's copy of it; the mod's file defines a group
// with a hostile name (and a block with one scalar), the base file an unreferenced one.
SemanticGraphArtifact page_artifact() {
  SemanticGraphArtifact a;
  a.family_id = "common/ideas";
  auto family = node("family:common/ideas", SemanticNodeKind::Family, "common/ideas", true);
  auto base_file = node("file:__game__eu4:common/ideas/x.txt", SemanticNodeKind::ContributorFile,
                        "common/ideas/x.txt", true);
  base_file.mod_id = "__game__eu4";
  base_file.precedence = 0;
  auto mod_file = node("file:m:common/ideas/x.txt", SemanticNodeKind::ContributorFile, "common/ideas/x.txt", true);
  mod_file.mod_id = "m";
  mod_file.precedence = 1;
  auto hostile = node("definition:resource:idea_group_definition:m:common/ideas/x.txt:1:</script>",
                      SemanticNodeKind::Definition, "</script><b>bold</b>", true);
  hostile.mod_id = "m";
  hostile.path = "common/ideas/x.txt";
  hostile.definition_key = "idea_group_definition";
  hostile.definition_value = "</script><b>bold</b>";
  hostile.scalar_assignment_count = 1;
  // Label, value, line and column; the details pane is expected to show them as "tolerance_own = 1
  // (3:5)".
  hostile.evidence.scalar_assignments = {{"tolerance_own", "1", 3, 5}};
  auto quiet = node("definition:resource:idea_group_definition:__game__eu4:common/ideas/x.txt:1:quiet_ideas",
                    SemanticNodeKind::Definition, "quiet_ideas", false);
  auto block = node("block:m:common/ideas/x.txt:7", SemanticNodeKind::SemanticBlock, "block @ 2", true);
  block.scope_kind = "block";
  block.scalar_assignment_count = 1;
  auto loc = node("external_target:Localisation:localisation", SemanticNodeKind::ExternalTarget, "localisation", true);
  // Two more groups of the base file, whose ids order line 1675 before line 171.
  auto early = node("definition:resource:idea_group_definition:__game__eu4:common/ideas/x.txt:171:early_ideas",
                    SemanticNodeKind::Definition, "early_ideas", false);
  // The line is stored as a number besides being part of the id. As text, 1675 sorts before 171
  // because 6 comes before 7 in the second digit, so a page that ordered by id would put
  // late_ideas first.
  early.line = 171;
  auto late = node("definition:resource:idea_group_definition:__game__eu4:common/ideas/x.txt:1675:late_ideas",
                   SemanticNodeKind::Definition, "late_ideas", false);
  late.line = 1675;
  a.nodes = {block, hostile, quiet, loc, family, base_file, mod_file, early, late};
  // Puts the nodes in id order, which is also the order the graph builder returns. The list above
  // can therefore be written in whatever order reads best.
  std::ranges::sort(a.nodes, {}, &SemanticGraphNode::id);
  auto edge = [](SemanticEdgeKind kind, const std::string& from, const std::string& to) {
    return SemanticGraphEdge{kind, from, to, std::nullopt, std::nullopt, std::nullopt};
  };
  // The edge to late_ideas is listed before the one to early_ideas on purpose: a page that
  // followed edge order would fail the line order check just as one that followed id order would.
  a.edges = {edge(SemanticEdgeKind::Contains, family.id, base_file.id),
             edge(SemanticEdgeKind::Contains, family.id, mod_file.id),
             edge(SemanticEdgeKind::Contains, base_file.id, late.id),
             edge(SemanticEdgeKind::Contains, base_file.id, early.id),
             edge(SemanticEdgeKind::Contains, base_file.id, quiet.id),
             edge(SemanticEdgeKind::Contains, mod_file.id, hostile.id),
             edge(SemanticEdgeKind::Contains, hostile.id, block.id),
             edge(SemanticEdgeKind::Overrides, base_file.id, mod_file.id),
             edge(SemanticEdgeKind::Overrides, quiet.id, hostile.id),
             SemanticGraphEdge{SemanticEdgeKind::ReferencesExternal, hostile.id, loc.id, "localisation = x", 2,
                               "localisation = x"}};
  return a;
}

// Opens the page from its own frame, ticks "Show nested blocks", selects the hostile group, and
// copies the tree's and the details' texts into its own document for the DOM dump.
constexpr std::string_view kHarness = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>
<pre id="blocks"></pre><pre id="details"></pre><pre id="failure"></pre>
<script>
var frame = document.createElement("iframe");
frame.addEventListener("load", function () {
  try {
    var d = frame.contentDocument;
    d.getElementById("toggle-show_nested_blocks").click();
    document.getElementById("blocks").textContent = d.getElementById("tree").textContent;
    var buttons = d.querySelectorAll("#tree button");
    for (var i = 0; i < buttons.length; i++) {
      if (buttons[i].textContent === "\u003c/script>\u003cb>bold\u003c/b>") buttons[i].click();
    }
    document.getElementById("details").textContent = d.getElementById("details").textContent;
  } catch (e) {
    document.getElementById("failure").textContent = "harness: " + e;
  }
});
frame.src = "index.html";
document.body.appendChild(frame);
</script></body></html>
)";

// One browser run: dom is the document as serialized after loading, taken from standard output,
// and log is standard error, where script errors show up.
struct Rendered {
  std::string dom;
  std::string log;
};

// Each test gets a fresh directory holding the page and the harness, then loads one of the two
// with render and searches the dumped document for texts.
class SemanticGraphPageInBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    browser_ = find_browser();
    // Skipping in SetUp also keeps the test body from running, so render can use browser_ without
    // checking it again.
    if (!browser_) GTEST_SKIP() << "no chromium, chromium-browser or google-chrome on PATH";
    ASSERT_TRUE(write_semantic_graph_html(dir_.path(), page_artifact()));
    // The harness loads index.html by a relative address, so it has to lie in the same directory.
    std::ofstream(dir_.path() / "harness.html") << kHarness;
  }

  // Runs the browser through the shell and waits for it, so both output files are complete when
  // they are read. The output names derive from the page name, as in index.html.dom, which keeps
  // runs of different pages apart.
  Rendered render(const std::string& page) {
    const fs::path dom = dir_.path() / (page + ".dom");
    const fs::path log = dir_.path() / (page + ".log");
    // The timeout stops a hanging browser after two minutes. File access between files is needed
    // because the harness reads the document of a framed file, which Chromium otherwise treats as
    // another origin. The profile lies in the temporary directory, so the user's own is not
    // touched.
    const std::string command = fmt::format(
        "timeout 120 '{}' --headless --no-sandbox --disable-gpu --allow-file-access-from-files "
        "--user-data-dir='{}' --enable-logging=stderr --v=0 --dump-dom 'file://{}' > '{}' 2> '{}'",
        browser_->string(), (dir_.path() / "profile").string(), (dir_.path() / page).string(), dom.string(),
        log.string());
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << kelm::testing::slurp(log);
    return {kelm::testing::slurp(dom), kelm::testing::slurp(log)};
  }

  // Returns the text from the start marker, included, up to the end marker, left out. A missing
  // start gives an empty string and a missing end gives the rest. For "a<pre>x</pre>" with the pre
  // tags as markers the result is "<pre>x".
  static std::string between(const std::string& text, std::string_view start, std::string_view end) {
    const std::size_t from = text.find(start);
    if (from == std::string::npos) return {};
    const std::size_t to = text.find(end, from + start.size());
    return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
  }

  kelm::testing::TempDir dir_;
  std::optional<fs::path> browser_;
};

TEST_F(SemanticGraphPageInBrowser, DrawsTheDefaults) {
  const auto page = render("index.html");
  const std::string tree = between(page.dom, "id=\"tree\"", "</section>");
  // An empty result means the tree element was not found at all. Without this stop, the checks for
  // absent texts below would pass on nothing.
  ASSERT_FALSE(tree.empty()) << page.dom;
  for (const char* shown : {"common/ideas", "common/ideas/x.txt", "quiet_ideas", "&lt;/script&gt;&lt;b&gt;bold"})
    EXPECT_THAT(tree, HasSubstr(shown)) << shown;
  // The dump writes text content with entities, so a literal bold element here would mean that the
  // label had been parsed as markup.
  EXPECT_THAT(tree, Not(HasSubstr("<b>bold</b>")));
  EXPECT_THAT(tree, Not(HasSubstr("block @ 2")));
  // The three bytes are the UTF-8 form of the right arrow, which the page prints for an outgoing
  // edge.
  EXPECT_THAT(tree, HasSubstr("overrides \xe2\x86\x92 "));
  EXPECT_THAT(tree, Not(HasSubstr("external \xe2\x86\x92")));
  EXPECT_THAT(between(page.dom, "id=\"details\"", "</div>"), HasSubstr("Select a node."));
  EXPECT_THAT(page.log, Not(HasSubstr("Uncaught")));
  // A file's definitions in line order, as numbers.
  EXPECT_LT(tree.find("early_ideas"), tree.find("late_ideas")) << tree;
  // The comparison above would also hold if late_ideas were missing, because npos is larger than
  // any offset; this check rules that out.
  EXPECT_NE(tree.find("late_ideas"), std::string::npos);
}

TEST_F(SemanticGraphPageInBrowser, ToggleAndSelection) {
  const auto page = render("harness.html");
  // The harness writes any exception it catches into this element. It would also stay empty if the
  // frame never loaded, but then the blocks and details below would be empty too and fail.
  EXPECT_THAT(page.dom, HasSubstr("<pre id=\"failure\"></pre>"));
  const std::string blocks = between(page.dom, "<pre id=\"blocks\">", "</pre>");
  EXPECT_THAT(blocks, HasSubstr("block @ 2"));
  const std::string details = between(page.dom, "<pre id=\"details\">", "</pre>");
  // The left arrow marks an incoming edge. The graph has quiet_ideas overriding the hostile group,
  // so the group's details name quiet_ideas as the source.
  for (const char* shown : {"Scalar assignments", "tolerance_own = 1 (3:5)", "mod: m", "Incoming edges", "overrides \xe2\x86\x90 quiet_ideas"})
    EXPECT_THAT(details, HasSubstr(shown)) << details;
  EXPECT_THAT(details, Not(HasSubstr("Select a node.")));
  // Its only outgoing edge is a reference, hidden by the defaults.
  EXPECT_THAT(details, Not(HasSubstr("Outgoing edges")));
  EXPECT_THAT(page.log, Not(HasSubstr("Uncaught")));
}

}  // namespace
}  // namespace kelm::graph::semantic
