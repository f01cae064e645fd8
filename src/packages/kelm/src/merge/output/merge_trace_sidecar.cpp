#include "merge/output/merge_trace_sidecar.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "game/eu4/base/snapshot/json_text.h"
#include "merge/output/json_tree.h"
#include "util/expected.h"

namespace kelm::merge::output {
namespace {

using json_tree::Node;
using model::merge::MergeTraceContributor;
using model::merge::MergeTraceEntry;

std::expected<void, std::string> require_map(const Node& node) {
  if (node.kind != Node::Kind::Object || json_tree::has_duplicate_keys(node))
    return std::unexpected(std::string("invalid type, expected a map with unique keys"));
  return {};
}

std::expected<std::uint64_t, std::string> read_count(const Node& node) {
  if (node.kind != Node::Kind::Unsigned) return std::unexpected(std::string("invalid type, expected u64"));
  return node.unsigned_value;
}

std::expected<std::string, std::string> read_text(const Node& node) {
  if (node.kind != Node::Kind::String) return std::unexpected(std::string("invalid type, expected a string"));
  return node.text;
}

std::expected<MergeTraceContributor, std::string> read_contributor(const Node& node) {
  const auto fields = KELM_TRY(json_tree::record_fields(node, {"mod_id", "precedence", "dag_level"}));
  auto mod_id = KELM_TRY(read_text(*fields[0]));
  const auto precedence = KELM_TRY(read_count(*fields[1]));
  const auto dag_level = KELM_TRY(read_count(*fields[2]));
  return MergeTraceContributor{std::move(mod_id), precedence, dag_level};
}

std::expected<MergeTraceEntry, std::string> read_entry(const Node& node) {
  const auto fields = KELM_TRY(json_tree::record_fields(node, {"contributors", "policy", "decision"}));
  if (fields[0]->kind != Node::Kind::Array) return std::unexpected(std::string("invalid type, expected a sequence"));
  MergeTraceEntry entry;
  for (const Node& item : fields[0]->items) entry.contributors.push_back(KELM_TRY(read_contributor(item)));
  const auto policy_name = KELM_TRY(read_text(*fields[1]));
  const auto policy = model::merge::parse_merge_trace_policy(policy_name);
  if (!policy) return std::unexpected(fmt::format("unknown variant `{}` of policy", policy_name));
  const auto decision_name = KELM_TRY(read_text(*fields[2]));
  const auto decision = model::merge::parse_merge_trace_decision(decision_name);
  if (!decision) return std::unexpected(fmt::format("unknown variant `{}` of decision", decision_name));
  entry.policy = *policy;
  entry.decision = *decision;
  return entry;
}

std::expected<model::merge::MergeTrace, std::string> read_trace(const Node& root) {
  KELM_TRY_VOID(require_map(root));
  model::merge::MergeTrace trace;
  for (std::size_t f = 0; f < root.items.size(); ++f) {
    auto path = model::game_path::GamePathBuf::parse(root.keys[f]);
    if (!path) return std::unexpected(path.error().display());
    const Node& by_key = root.items[f];
    if (auto ok = require_map(by_key); !ok) return std::unexpected(fmt::format("{}: {}", root.keys[f], ok.error()));
    model::merge::MergeTraceDefinitions definitions;
    for (std::size_t d = 0; d < by_key.items.size(); ++d) {
      auto entry = read_entry(by_key.items[d]);
      if (!entry) return std::unexpected(fmt::format("{}::{}: {}", root.keys[f], by_key.keys[d], entry.error()));
      definitions.emplace(by_key.keys[d], std::move(*entry));
    }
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
  if (!root) return std::unexpected(SidecarReadError{std::move(root).error()});
  auto trace = read_trace(*root);
  if (!trace) return std::unexpected(SidecarReadError{std::move(trace).error()});
  return std::move(*trace);
}

}  // namespace kelm::merge::output
