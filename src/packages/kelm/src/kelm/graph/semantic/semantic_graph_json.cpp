/*
 * Writes the JSON text of a semantic graph in one pass, straight onto the end of the caller's
 * string. append_semantic_graph_json drives a JsonWriter through the family id, the defaults, the
 * nodes and the edges, and the write_* helpers each add one object or list through that same
 * writer. The writer keeps a count per open container, from which it derives commas and
 * indentation, so each open needs its close in the right order. Bad UTF-8 does not stop the
 * writing: it sets a flag that is read once at the end, and the string is then cut back to its old
 * length.
 */
#include "kelm/graph/semantic/semantic_graph_json.h"

#include <fmt/format.h>

#include <iterator>
#include <vector>

#include "kelm/util/json_string.h"
#include "kelm/util/utf8_validate.h"

namespace kelm::graph::semantic {
namespace {

constexpr std::string_view kInvalidUtf8 = "semantic graph text is not valid UTF-8";

// A streaming writer: containers open and close, each member or element starts on the writer's
// separator. Texts that are not UTF-8 are remembered and fail the whole text at the end.
class JsonWriter {
 public:
  // Holds the buffer by reference, so the string must outlive the writer and nobody else may
  // append to it in the middle of a container.
  JsonWriter(std::string& out, JsonLayout layout) : out_(out), pretty_(layout == JsonLayout::Pretty) {}

  // Writes no separator of its own: inside an array the caller calls element() first, and inside
  // an object key(), or the comma before the bracket is lost.
  void open(char bracket) {
    out_ += bracket;
    counts_.push_back(0);
  }

  // The count is popped before the line feed so that the bracket is indented at the parent's
  // depth: closing an array inside the top object leaves one count, hence two spaces. A container
  // without items gets no line feed and stays "[]" or "{}".
  void close(char bracket) {
    const bool had_items = counts_.back() > 0;
    counts_.pop_back();
    if (pretty_ && had_items) newline();
    out_ += bracket;
  }

  // A member counts as an item of the enclosing object, so element() places its comma and
  // indentation. Exactly one value must follow, since the colon is already written.
  void key(std::string_view name) {
    element();
    string(name);
    out_ += pretty_ ? ": " : ":";
  }

  // Starts an array element.
  void element() {
    // The old count is tested and then raised: the first item sees 0 and gets no comma, the second
    // sees 1 and gets one. Needs an open container, because back() on an empty vector is
    // undefined.
    if (counts_.back()++ > 0) out_ += ',';
    if (pretty_) newline();
  }

  // Used for names and values alike, so both go through the UTF-8 check and the escaping.
  void string(std::string_view text) {
    // Writing goes on after a bad text so that the brackets still balance; the caller learns of it
    // from valid() and must then drop the output.
    if (!util::is_valid_utf8(text)) valid_ = false;
    if (pretty_) {
      util::append_json_string(out_, text);
      return;
    }
    // Limits the scan below to the text just added. Without it each string would rescan the whole
    // buffer, which grows to hold the entire graph.
    const std::size_t start = out_.size();
    util::append_json_string(out_, text);
    // A "<" can only stand inside a string; the JSON escape keeps it out of the page's markup.
    for (std::size_t i = start; i < out_.size(); ++i) {
      if (out_[i] == '<') {
        out_.replace(i, 1, "\\u003c");
        // The escape is six characters long, so this lands on its last one and the loop's
        // increment moves past it. With "<" at 10 the escape fills 10 to 15, i becomes 15, and the
        // scan resumes at 16.
        i += 5;
      }
    }
  }

  void number(std::uint64_t value) { fmt::format_to(std::back_inserter(out_), "{}", value); }
  void boolean(bool value) { out_ += value ? "true" : "false"; }

  void member(std::string_view name, std::string_view text) {
    key(name);
    string(text);
  }
  void member(std::string_view name, std::uint64_t value) {
    key(name);
    number(value);
  }
  // Overloads are picked by the value's type. A string literal passed as the value would convert
  // to bool here rather than to string_view, so texts must arrive as std::string or
  // std::string_view.
  void member(std::string_view name, bool value) {
    key(name);
    boolean(value);
  }
  // Tests presence, not the value: an optional holding 0, false or an empty text is still written.
  // The overload of member() follows from T.
  template <typename T>
  void optional_member(std::string_view name, const std::optional<T>& value) {
    if (value) member(name, *value);
  }

  bool valid() const { return valid_; }

 private:
  void newline() {
    out_ += '\n';
    // Two spaces for each container still open, so the depth comes from counts_ and needs no
    // separate counter.
    out_.append(2 * counts_.size(), ' ');
  }

  std::string& out_;
  bool pretty_;
  // Once false it stays false, so one bad text anywhere fails the whole graph.
  bool valid_ = true;
  std::vector<std::size_t> counts_;  // items written in each open container
};

// All nine flags are written even when false. The page's script looks them up by these exact names
// to set its checkboxes, so a name changed here must change there too.
void write_defaults(JsonWriter& w, const SemanticGraphDefaults& d) {
  w.key("defaults");
  w.open('{');
  w.member("show_contains", d.show_contains);
  w.member("show_overrides", d.show_overrides);
  w.member("show_intra_family_refs", d.show_intra_family_refs);
  w.member("show_cross_family_refs", d.show_cross_family_refs);
  w.member("show_external_refs", d.show_external_refs);
  w.member("show_nested_blocks", d.show_nested_blocks);
  w.member("show_evidence_leaves", d.show_evidence_leaves);
  w.member("show_unreferenced_blocks", d.show_unreferenced_blocks);
  w.member("show_unreferenced_definitions", d.show_unreferenced_definitions);
  w.close('}');
}

void write_evidence(JsonWriter& w, std::string_view name, const std::vector<EvidenceItem>& items) {
  // Must come before the key, or an empty list would leave a member name with no value. The page
  // reads a missing list as an empty one.
  if (items.empty()) return;
  w.key(name);
  w.open('[');
  for (const auto& item : items) {
    w.element();
    w.open('{');
    w.member("label", item.label);
    w.optional_member("value", item.value);
    w.member("line", item.line);
    w.member("column", item.column);
    w.close('}');
  }
  w.close(']');
}

// The member names are a contract with the page's script, which reads "kind", "line", "precedence"
// and the rest literally; a renamed member would silently vanish from the page.
void write_node(JsonWriter& w, const SemanticGraphNode& n) {
  w.open('{');
  w.member("id", n.id);
  w.member("kind", semantic_node_kind_text(n.kind));
  w.member("label", n.label);
  w.optional_member("mod_id", n.mod_id);
  w.optional_member("path", n.path);
  w.optional_member("line", n.line);
  w.optional_member("column", n.column);
  w.optional_member("precedence", n.precedence);
  w.optional_member("is_base_game", n.is_base_game);
  w.optional_member("parse_ok_hint", n.parse_ok_hint);
  w.optional_member("scope_id", n.scope_id);
  w.optional_member("scope_kind", n.scope_kind);
  w.optional_member("definition_key", n.definition_key);
  w.optional_member("definition_value", n.definition_value);
  // An enum has no member() overload of its own, so the presence test is written out here and the
  // kind is turned into text first.
  if (n.target_kind) w.member("target_kind", external_target_kind_text(*n.target_kind));
  w.member("referenced", n.referenced);
  w.member("resource_reference_count", n.resource_reference_count);
  w.member("scalar_assignment_count", n.scalar_assignment_count);
  w.member("symbol_reference_count", n.symbol_reference_count);
  w.member("key_usage_count", n.key_usage_count);
  w.member("alias_usage_count", n.alias_usage_count);
  // Written only when true, so a reader has to take an absent member as false.
  if (n.default_visible) w.member("default_visible", true);
  write_evidence(w, "resource_references", n.evidence.resource_references);
  write_evidence(w, "scalar_assignments", n.evidence.scalar_assignments);
  write_evidence(w, "symbol_references", n.evidence.symbol_references);
  write_evidence(w, "key_usages", n.evidence.key_usages);
  write_evidence(w, "alias_usages", n.evidence.alias_usages);
  w.close('}');
}

// The page sorts edges by the "kind" text: "contains" builds the tree, and the other kinds become
// links between nodes. "from" and "to" hold node ids, not labels.
void write_edge(JsonWriter& w, const SemanticGraphEdge& e) {
  w.open('{');
  w.member("kind", semantic_edge_kind_text(e.kind));
  w.member("from", e.from);
  w.member("to", e.to);
  w.optional_member("label", e.label);
  w.optional_member("count", e.count);
  w.optional_member("sample", e.sample);
  w.close('}');
}

}  // namespace

std::expected<void, std::string> append_semantic_graph_json(std::string& out, const SemanticGraphArtifact& artifact,
                                                            JsonLayout layout) {
  // The buffer may already hold text of the caller. If it holds 500 characters on entry, a failure
  // cuts it back to exactly those 500.
  const std::size_t start = out.size();
  JsonWriter w(out, layout);
  w.open('{');
  w.member("family_id", artifact.family_id);
  write_defaults(w, artifact.defaults);
  w.key("nodes");
  w.open('[');
  for (const auto& node : artifact.nodes) {
    w.element();
    write_node(w, node);
  }
  w.close(']');
  w.key("edges");
  w.open('[');
  for (const auto& edge : artifact.edges) {
    w.element();
    write_edge(w, edge);
  }
  w.close(']');
  w.close('}');
  // Asked only after the last bracket, because any node, edge or evidence item can carry the bad
  // text.
  if (!w.valid()) {
    out.resize(start);
    return std::unexpected(std::string(kInvalidUtf8));
  }
  return {};
}

}  // namespace kelm::graph::semantic
