/*
 * Builds the review data for a file's conflicts and writes it as JSON. `review_conflict` folds the
 * flat list of leaf conflicts into a tree of address nodes; `review_decision` takes one conflict
 * of such a node and lists the actions that could settle it, each with the scopes it can apply to.
 * The wider scopes carry a resolution entry, built with the path patterns defined here. The
 * `to_json` overloads are found by argument-dependent lookup, which lets nested values be assigned
 * or pushed directly, and `ordered_json` keeps keys in the order they are set.
 */
#include "kelm/merge/review/review_conflict.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <tuple>

#include "kelm/platform/regex/regex.h"

namespace kelm::merge::review {

using Json = nlohmann::ordered_json;
using model::merge::LeafConflictDetail;

namespace {

// Splits the path at slashes, drops empty pieces and adds the key whole, even if it contains a
// slash: path "/a//b" with key "k" gives a, b, k. The result therefore has at least one segment,
// which `review_conflict` relies on.
std::vector<std::string> leaf_segments(const LeafConflictDetail& leaf) {
  std::vector<std::string> segments;
  std::string_view rest = leaf.address_path;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view piece = rest.substr(0, slash);
    if (!piece.empty()) segments.emplace_back(piece);
    // The last piece has no slash after it. Going on would compute `npos + 1`, which is 0, and the
    // loop would never end.
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  segments.push_back(leaf.address_key);
  return segments;
}

// Without views, or when none has the leaf's id, the result holds only the id, kind and
// contributors; the reason, snippet and candidates stay empty.
ReviewNodeConflict node_conflict(const LeafConflictDetail& leaf, const std::vector<ConflictView>* views) {
  ReviewNodeConflict out{.conflict_id = leaf.conflict_id, .kind = leaf.kind};
  for (const auto& c : leaf.contributors) out.contributors.push_back({c.mod_id, c.precedence});
  // Lowest precedence first, with the mod id breaking ties, so the output does not depend on the
  // order in which the engine listed the contributors.
  std::ranges::stable_sort(out.contributors, [](const ReviewNodeContributor& a, const ReviewNodeContributor& b) {
    return std::tie(a.precedence, a.mod_id) < std::tie(b.precedence, b.mod_id);
  });
  if (views == nullptr) return out;
  const auto view = std::ranges::find(*views, leaf.conflict_id, &ConflictView::conflict_id);
  if (view == views->end()) return out;
  out.reason = view->reason;
  out.vanilla_snippet = view->vanilla;
  for (const auto& candidate : view->candidates) {
    out.candidates.push_back(
        {candidate.mod_id, candidate.label, candidate.precedence, candidate.lines, candidate.text});
  }
  return out;
}

project::ResolutionEntry matching_rule(std::string pattern) {
  project::ResolutionEntry entry;
  entry.match = std::move(pattern);
  return entry;
}

// Offers a handler for the file or its directory; unlike a mod preference, it has no scope for a
// single conflict.
ReviewOption handler_option(std::string_view file_path, std::string name) {
  auto file = matching_rule(file_match_pattern(file_path));
  file.handler = name;
  auto directory = matching_rule(directory_match_pattern(file_path));
  directory.handler = name;
  // `name` was copied into both entries above, so only now may it be moved from.
  return {{ReviewAction::Kind::Handler, std::move(name)}, {FileScope{std::move(file)}, DirectoryScope{std::move(directory)}}};
}

}  // namespace

ReviewConflict review_conflict(std::string_view unit_id, std::string_view file_path,
                               const model::merge::MergeReportConflictResolution& resolution,
                               const std::vector<ConflictView>* views) {
  ReviewConflict out{std::string(unit_id), std::string(file_path), resolution.reason, resolution.deferred_reason, {}};
  // Maps an address to its index in `out.nodes`. An index stays valid when `push_back` reallocates
  // the vector; a pointer would not.
  std::map<std::string, std::size_t, std::less<>> by_address;
  for (const auto& leaf : resolution.leaf_conflicts) {
    std::string address;
    std::optional<std::string> parent;
    std::size_t node = 0;
    for (const auto& segment : leaf_segments(leaf)) {
      if (!address.empty()) address += '/';
      address += segment;
      // Leaves a/b/k and a/b/m share their prefix: the first adds nodes 0 to 2 (a, a/b, a/b/k),
      // the second finds 0 and 1 again and adds only node 3. A parent thus always stands before
      // its children.
      auto [it, added] = by_address.try_emplace(address, out.nodes.size());
      if (added) out.nodes.push_back({fmt::format("{}#{}", unit_id, address), parent, segment, address, {}});
      node = it->second;
      // Kept as a copy of the id for the next segment; the first segment of a leaf sees no parent
      // and becomes a root.
      parent = out.nodes[node].id;
    }
    // `node` is now the leaf's full address. Leaves with equal addresses collect under the same
    // node.
    out.nodes[node].conflicts.push_back(node_conflict(leaf, views));
  }
  return out;
}

ReviewDecision review_decision(std::string_view unit_id, std::string_view file_path, const ReviewConflictNode& node,
                               const ReviewNodeConflict& conflict) {
  // The node id is the one `review_conflict` assigned, so a decision can be matched to its place
  // in the tree.
  ReviewDecision out{fmt::format("conflict:{}", conflict.conflict_id), std::string(unit_id), node.id,
                     conflict.conflict_id, std::string(file_path), node.address, {}};
  std::vector<std::string_view> mods;
  for (const auto& contributor : conflict.contributors) {
    // A mod may contribute more than once; it still gets one option, at its first position.
    if (std::ranges::find(mods, contributor.mod_id) != mods.end()) continue;
    mods.push_back(contributor.mod_id);
    // This entry names the file itself, whereas `handler_option` reaches the file through an
    // anchored pattern.
    project::ResolutionEntry file;
    if (auto path = model::game_path::GamePathBuf::parse(file_path)) file.file = std::move(*path);
    file.prefer_mod = contributor.mod_id;
    auto directory = matching_rule(directory_match_pattern(file_path));
    directory.prefer_mod = contributor.mod_id;
    out.options.push_back({{ReviewAction::Kind::PreferMod, contributor.mod_id},
                           {ConflictScope{conflict.conflict_id, contributor.mod_id}, FileScope{std::move(file)},
                            DirectoryScope{std::move(directory)}}});
  }
  // These two are added whatever the contributors are, so a conflict without any still has
  // options.
  out.options.push_back(handler_option(file_path, "last_writer"));
  out.options.push_back(handler_option(file_path, "defer"));
  return out;
}

// For "a/b/x.txt" the folder is "a/b", and `[^/]+` admits the files directly in it but none in its
// subfolders. A path without a slash gives a pattern for top-level names only.
std::string directory_match_pattern(std::string_view game_path) {
  const auto slash = game_path.rfind('/');
  if (slash == std::string_view::npos) return "re:^[^/]+$";
  return fmt::format("re:^{}/[^/]+$", platform::regex::quote_meta(game_path.substr(0, slash)));
}

// Quoting keeps the dot of an extension from matching any character, and the anchors keep out
// longer paths that contain this one.
std::string file_match_pattern(std::string_view game_path) {
  return fmt::format("re:^{}$", platform::regex::quote_meta(game_path));
}

// Unset fields are left out entirely, unlike in the `to_json` overloads below, which write null
// for a missing value.
Json resolution_entry_json(const project::ResolutionEntry& entry) {
  Json out = Json::object();
  if (entry.file) out["file"] = entry.file->as_str();
  if (entry.conflict_id) out["conflict_id"] = *entry.conflict_id;
  if (entry.mod) out["mod"] = *entry.mod;
  if (entry.match) out["match"] = *entry.match;
  if (entry.prefer_mod) out["prefer_mod"] = *entry.prefer_mod;
  if (entry.prefer_candidate) out["prefer_candidate"] = *entry.prefer_candidate;
  if (entry.use_file) out["use_file"] = entry.use_file->string();
  if (entry.keep_existing) out["keep_existing"] = *entry.keep_existing;
  // A boost of 0 is treated like an unset one.
  if (entry.priority_boost && *entry.priority_boost != 0) out["priority_boost"] = *entry.priority_boost;
  if (entry.handler) out["handler"] = *entry.handler;
  // Only the presence of a policy is tested; the name written is fixed.
  if (entry.policy) out["policy"] = "cwt_suggested";
  return out;
}

void to_json(Json& out, const ReviewNodeConflict& conflict) {
  out = Json::object();
  out["conflict_id"] = conflict.conflict_id;
  // Both branches are wrapped in `Json` because the conditional operator needs one common type for
  // a name and a null.
  out["kind"] = conflict.kind ? Json(model::merge::conflict_kind_name(*conflict.kind)) : Json(nullptr);
  auto contributors = Json::array();
  for (const auto& c : conflict.contributors) {
    Json item = Json::object();
    item["mod_id"] = c.mod_id;
    item["precedence"] = c.precedence;
    contributors.push_back(std::move(item));
  }
  out["contributors"] = std::move(contributors);
  out["reason"] = conflict.reason ? Json(*conflict.reason) : Json(nullptr);
  out["vanilla_snippet"] = conflict.vanilla_snippet ? Json(*conflict.vanilla_snippet) : Json(nullptr);
  auto candidates = Json::array();
  for (const auto& c : conflict.candidates) {
    Json item = Json::object();
    item["mod_id"] = c.mod_id;
    item["mod_display_name"] = c.mod_display_name;
    item["precedence"] = c.precedence;
    item["change_summary"] = c.change_summary;
    item["rendered"] = c.rendered;
    candidates.push_back(std::move(item));
  }
  out["candidates"] = std::move(candidates);
}

void to_json(Json& out, const ReviewConflictNode& node) {
  out = Json::object();
  out["id"] = node.id;
  // A null parent marks a root node.
  out["parent"] = node.parent ? Json(*node.parent) : Json(nullptr);
  out["segment"] = node.segment;
  out["address"] = node.address;
  auto conflicts = Json::array();
  for (const auto& c : node.conflicts) conflicts.push_back(c);
  out["conflicts"] = std::move(conflicts);
}

void to_json(Json& out, const ReviewConflict& conflict) {
  out = Json::object();
  out["unit_id"] = conflict.unit_id;
  out["file_path"] = conflict.file_path;
  out["reason"] = conflict.reason;
  out["deferred_reason"] = model::merge::deferred_unit_reason_name(conflict.deferred_reason);
  auto nodes = Json::array();
  for (const auto& n : conflict.nodes) nodes.push_back(n);
  out["nodes"] = std::move(nodes);
}

void to_json(Json& out, const ReviewAction& action) {
  out = Json::object();
  // The kind also decides the key of the value: "mod_id" for a preferred mod, "name" for a
  // handler.
  if (action.kind == ReviewAction::Kind::PreferMod) {
    out["kind"] = "prefer_mod";
    out["mod_id"] = action.value;
  } else {
    out["kind"] = "handler";
    out["name"] = action.value;
  }
}

void to_json(Json& out, const ReviewScope& scope) {
  out = Json::object();
  if (const auto* conflict = std::get_if<ConflictScope>(&scope)) {
    out["scope"] = "conflict";
    Json decision = Json::object();
    decision["conflict_id"] = conflict->conflict_id;
    decision["prefer_mod"] = conflict->prefer_mod;
    out["decision"] = std::move(decision);
  } else if (const auto* file = std::get_if<FileScope>(&scope)) {
    out["scope"] = "file";
    out["resolution"] = resolution_entry_json(file->resolution);
  } else {
    // Takes `DirectoryScope` to be the only alternative left; if the variant gained another,
    // `std::get` would throw here.
    out["scope"] = "directory";
    out["resolution"] = resolution_entry_json(std::get<DirectoryScope>(scope).resolution);
  }
}

void to_json(Json& out, const ReviewOption& option) {
  out = Json::object();
  out["action"] = option.action;
  auto scopes = Json::array();
  for (const auto& s : option.scopes) scopes.push_back(s);
  out["scopes"] = std::move(scopes);
}

void to_json(Json& out, const ReviewDecision& decision) {
  out = Json::object();
  out["id"] = decision.id;
  out["unit_id"] = decision.unit_id;
  out["node_id"] = decision.node_id;
  out["conflict_id"] = decision.conflict_id;
  out["file_path"] = decision.file_path;
  out["address"] = decision.address;
  auto options = Json::array();
  for (const auto& o : decision.options) options.push_back(o);
  out["options"] = std::move(options);
}

}  // namespace kelm::merge::review
