#pragma once
// Test helpers for the N-way merge: a base and revisions written as scripts, lowered, matched
// and grouped into classes as the merge driver does, with classes named by the key path of their
// assignment node.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/merge/kernel/class_mapping/class_mapping.h"
#include "kelm/merge/kernel/delta/revision_delta.h"
#include "kelm/merge/kernel/matching/match_trees.h"
#include "kelm/merge/kernel/matching/node_tests.h"
#include "kelm/merge/kernel/nway_policy/selection_state.h"
#include "merge/kernel/table_tree_policy.h"

namespace kelm::merge::kernel::testing {

// Every assignment keyed by its own key under its parent, so that matching follows keys as it does
// for the game's content; the `entities` keep a key of their own anywhere in the file, so that
// they can move.
inline TableTreePolicy keyed_policy(const std::vector<std::string>& entities = {}) {
  TableTreePolicy policy;
  policy.default_namespace = "test.key";
  for (const std::string& key : entities) policy.anchors.emplace(key, tree::SemanticKey::unscoped("test.entity", key));
  return policy;
}

// Pairs nodes whose label and key path occur exactly once on each side: a stand-in for content
// that tree matching has nothing to anchor on, such as an opaque control-flow chain whose
// branches changed.
inline matching::Matching match_by_key_path(const tree::NormalizedTree& left, const tree::NormalizedTree& right) {
  const auto index = [](const tree::NormalizedTree& t) {
    std::map<std::pair<std::string, std::vector<std::string_view>>, std::vector<tree::NodeId>> out;
    for (tree::NodeId n = 0; n < t.size(); ++n) out[{std::string(t.label(n)), t.key_path(n)}].push_back(n);
    return out;
  };
  const auto l = index(left);
  const auto r = index(right);
  matching::Matching m;
  for (const auto& [key, nodes] : l) {
    const auto it = r.find(key);
    if (nodes.size() == 1 && it != r.end() && it->second.size() == 1)
      m.add_pair({nodes[0], it->second[0], matching::kCertain, matching::MatchKind::Assumed});
  }
  return m;
}

enum class Matcher { Trees, KeyPaths };

struct NWayFixture {
  tree::NormalizedTree base;
  std::vector<tree::NormalizedTree> revisions;
  std::vector<matching::Matching> matchings;
  class_mapping::RevisionClassMapping mapping;
  class_mapping::ClassTable<class_mapping::ClassChangeSummary> summaries;
  nway_policy::RevisionList list;

  NWayFixture(std::string_view base_text, const std::vector<std::string_view>& revision_texts,
              const TableTreePolicy& policy = keyed_policy(), Matcher matcher = Matcher::Trees)
      : base(lower(base_text, policy)) {
    for (std::string_view text : revision_texts) revisions.push_back(lower(text, policy));
    std::vector<std::pair<RevisionId, const tree::NormalizedTree*>> trees{{0, &base}};
    for (std::size_t i = 0; i < revisions.size(); ++i) trees.emplace_back(revision(i), &revisions[i]);
    std::vector<std::pair<RevisionId, RevisionId>> pairs;
    for (std::size_t i = 0; i < revisions.size(); ++i) {
      pairs.emplace_back(0, revision(i));
      matchings.push_back(matcher == Matcher::KeyPaths
                              ? match_by_key_path(base, revisions[i])
                              : matching::match_trees(matching::kDefaultMatchOptions, base, revisions[i]));
    }
    matchings.reserve(revisions.size() * (revisions.size() + 1) / 2);
    for (std::size_t i = 0; i < revisions.size(); ++i)
      for (std::size_t j = i + 1; j < revisions.size(); ++j) {
        pairs.emplace_back(revision(i), revision(j));
        // Revisions are matched with what their base matchings agree on tried first.
        const matching::Matching seed = matching::seed_from_base_matchings(matchings[i], matchings[j]);
        matchings.push_back(
            matcher == Matcher::KeyPaths
                ? match_by_key_path(revisions[i], revisions[j])
                : matching::match_trees(matching::kDefaultMatchOptions, revisions[i], revisions[j], &seed));
      }
    std::vector<class_mapping::ClassMatching> class_matchings;
    for (std::size_t i = 0; i < pairs.size(); ++i)
      class_matchings.push_back({pairs[i].first, pairs[i].second, &matchings[i]});
    mapping = class_mapping::build_class_mapping(trees, class_matchings);
    std::map<RevisionId, delta::RevisionDelta> deltas;
    for (std::size_t i = 0; i < revisions.size(); ++i) {
      deltas.emplace(revision(i), delta::compute_revision_delta(base, revision(i), revisions[i], matchings[i]));
      list.emplace_back(&revisions[i], revision(i));
    }
    summaries = class_mapping::summarize_class_changes(mapping, base, list, deltas);
  }

  static RevisionId revision(std::size_t index) { return static_cast<RevisionId>(index + 1); }
  const tree::NormalizedTree& tree(RevisionId r) const { return r == 0 ? base : revisions[r - 1]; }
  nway_policy::NWayContext context() const { return {mapping, summaries}; }

  // The class of the assignment at a dotted key path ("x.a"), found in the base or else in the
  // first revision that has it; "x.=" names the value under assignment x (its block or scalar),
  // "" the file.
  class_mapping::ClassId cls(std::string_view dotted) const {
    for (RevisionId r = 0; r <= revisions.size(); ++r)
      if (const auto n = find(tree(r), dotted)) return mapping.class_of({r, *n});
    ADD_FAILURE() << "no node at " << dotted;
    return UINT32_MAX;
  }

  static std::optional<tree::NodeId> find(const tree::NormalizedTree& t, std::string_view dotted) {
    if (dotted.empty()) return t.root();
    const bool value = dotted.ends_with(".=");
    if (value) dotted.remove_suffix(2);
    std::vector<std::string_view> path;
    for (std::size_t at = 0;;) {
      const std::size_t dot = dotted.find('.', at);
      path.push_back(dotted.substr(at, dot - at));
      if (dot == std::string_view::npos) break;
      at = dot + 1;
    }
    for (tree::NodeId n = 0; n < t.size(); ++n) {
      if (!t.label(n).starts_with("clausewitz.assignment") || t.key_path(n) != path) continue;
      if (!value) return n;
      if (t.children(n).size() == 1) return t.children(n)[0];
    }
    return std::nullopt;
  }
};

}  // namespace kelm::merge::kernel::testing
