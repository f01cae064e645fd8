/*
 * Turns a merge trace into pretty-printed JSON text and rebuilds a trace from such text. Reading
 * parses the text into a tree of nodes, then walks down it: file path, definition key, entry, and
 * within the entry its contributors, policy and decision. The helpers return a value or a plain
 * message, and the first failure ends the read, so a caller gets a complete trace or an error,
 * never a partial one. The walk puts the file and definition in front of messages from below, and
 * the public reader wraps the result in its own error type.
 */
#include "kelm/merge/output/merge_trace_sidecar.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kelm/game/eu4/base/snapshot/json_text.h"
#include "kelm/merge/output/json_tree.h"
#include "kelm/util/expected.h"

namespace kelm::merge::output {
namespace {

using json_tree::Node;
using model::merge::MergeTraceContributor;
using model::merge::MergeTraceDecision;
using model::merge::MergeTraceEntry;
using model::merge::MergeTracePolicy;

// read_trace ignores the results of its emplace calls, so it relies on this check to refuse a
// repeated key instead of letting one of the two values vanish unnoticed.
std::expected<void, std::string> require_map(const Node& node) {
  if (node.kind != Node::Kind::Object || json_tree::has_duplicate_keys(node))
    return std::unexpected(std::string("invalid type, expected a map with unique keys"));
  return {};
}

// Nothing is converted: a number written as the string "3" is refused, as is any node the parser
// did not class as unsigned.
std::expected<std::uint64_t, std::string> read_count(const Node& node) {
  if (node.kind != Node::Kind::Unsigned) return std::unexpected(std::string("invalid type, expected u64"));
  return node.unsigned_value;
}

std::expected<std::string, std::string> read_text(const Node& node) {
  if (node.kind != Node::Kind::String) return std::unexpected(std::string("invalid type, expected a string"));
  return node.text;
}

std::expected<MergeTraceContributor, std::string> read_contributor(const Node& node) {
  // The fields come back in the order of the names listed here, whatever their order in the text.
  // The indexes below depend on that list, so the two must be changed together.
  const auto fields = KELM_TRY(json_tree::record_fields(node, {"mod_id", "precedence", "dag_level"}));
  auto mod_id = KELM_TRY(read_text(*fields[0]));
  const auto precedence = KELM_TRY(read_count(*fields[1]));
  const auto dag_level = KELM_TRY(read_count(*fields[2]));
  return MergeTraceContributor{std::move(mod_id), precedence, dag_level};
}

// A unit variant's name: a string, or an object whose one key is the name and whose value is null.
std::expected<std::string, std::string> read_trace_variant_name(const Node& node) {
  if (node.kind == Node::Kind::String) return node.text;
  if (node.kind != Node::Kind::Object || node.items.size() != 1)
    return std::unexpected(std::string("invalid type, expected a string or a map with one key"));
  if (node.items[0].kind != Node::Kind::Null) return std::unexpected(std::string("invalid type, expected unit"));
  return node.keys[0];
}

// The enumeration's value of that name, compared exactly; an unknown name lists the accepted ones.
template <typename Enum, std::size_t Count>
std::expected<Enum, std::string> read_trace_variant(const Node& node, std::optional<Enum> (*parse)(std::string_view),
                                              std::string_view (*name_of)(Enum)) {
  const auto name = KELM_TRY(read_trace_variant_name(node));
  if (const auto value = parse(name)) return *value;
  std::string expected;
  // Count serves this message alone, not the parsing. It must equal the number of enumerators, and
  // their values must run from 0 without gaps, because each index is cast to the enumeration. A
  // count left too low would drop accepted names from the list, and one too high would cast to a
  // value that has no enumerator.
  for (std::size_t i = 0; i < Count; ++i)
    expected += fmt::format("{}`{}`", i == 0 ? "" : ", ", name_of(static_cast<Enum>(i)));
  return std::unexpected(fmt::format("unknown variant `{}`, expected one of {}", name, expected));
}

std::expected<MergeTraceEntry, std::string> read_entry(const Node& node) {
  const auto fields = KELM_TRY(json_tree::record_fields(node, {"contributors", "policy", "decision"}));
  if (fields[0]->kind != Node::Kind::Array) return std::unexpected(std::string("invalid type, expected a sequence"));
  MergeTraceEntry entry;
  // Contributors keep the order of the array, and an empty array is accepted as an entry without
  // contributors.
  for (const Node& item : fields[0]->items) entry.contributors.push_back(KELM_TRY(read_contributor(item)));
  entry.policy = KELM_TRY(read_trace_variant<MergeTracePolicy, 6>(*fields[1], model::merge::parse_merge_trace_policy,
                                                             model::merge::merge_trace_policy_name));
  entry.decision = KELM_TRY(read_trace_variant<MergeTraceDecision, 4>(
      *fields[2], model::merge::parse_merge_trace_decision, model::merge::merge_trace_decision_name));
  return entry;
}

std::expected<model::merge::MergeTrace, std::string> read_trace(const Node& root) {
  // An empty object passes and gives an empty trace, while a root that is an array or a plain
  // value is refused.
  KELM_TRY_VOID(require_map(root));
  model::merge::MergeTrace trace;
  for (std::size_t f = 0; f < root.items.size(); ++f) {
    // The key must be a valid game path before its definitions are looked at. A bad one is
    // reported with the path parser's own message, without the prefix used below.
    auto path = model::game_path::GamePathBuf::parse(root.keys[f]);
    if (!path) return std::unexpected(path.error().display());
    const Node& by_key = root.items[f];
    // Only the file can be named here, since no definition has been reached yet. A failure inside
    // an entry reads "file::definition: message" instead.
    if (auto ok = require_map(by_key); !ok) return std::unexpected(fmt::format("{}: {}", root.keys[f], ok.error()));
    model::merge::MergeTraceDefinitions definitions;
    for (std::size_t d = 0; d < by_key.items.size(); ++d) {
      auto entry = read_entry(by_key.items[d]);
      if (!entry) return std::unexpected(fmt::format("{}::{}: {}", root.keys[f], by_key.keys[d], entry.error()));
      definitions.emplace(by_key.keys[d], std::move(*entry));
    }
    // The path is moved only now, after its definitions are complete. The messages above use the
    // raw key from the tree, so they show the path as it was written in the text.
    trace.emplace(std::move(*path), std::move(definitions));
  }
  return trace;
}

}  // namespace

std::expected<std::string, std::string> merge_trace_sidecar_text(const model::merge::MergeTrace& trace) {
  return game::eu4::base::snapshot::pretty_json_text(model::merge::merge_trace_json(trace));
}

std::expected<model::merge::MergeTrace, SidecarReadError> read_merge_trace(std::string_view text) {
  auto root = json_tree::parse_json(text);
  // Malformed JSON and well-formed JSON of the wrong shape end in the same error type, so a caller
  // can tell them apart by the message alone.
  if (!root) return std::unexpected(SidecarReadError{std::move(root).error()});
  auto trace = read_trace(*root);
  if (!trace) return std::unexpected(SidecarReadError{std::move(trace).error()});
  return std::move(*trace);
}

}  // namespace kelm::merge::output
