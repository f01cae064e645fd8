/*
 * Writes one note per culture that moves between groups, saying whether the move changes the group
 * fields it inherits and how many indexed files test either group. The mod and base indexes are
 * walked once to sort file paths by the group they test, and each move then looks up its two
 * groups in that result. Field changes are judged separately, by comparing hashes of the fields in
 * each mod catalogue with those recorded in the move.
 */
#include "kelm/merge/transform/culture/adapt/culture_group_move_notes.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "kelm/game/eu4/base/snapshot/section_archive.h"
#include "kelm/game/eu4/cultures/culture_references.h"
#include "kelm/game/eu4/script/canonical_encoding.h"

namespace kelm::merge::transform::culture::adapt {

namespace cultures = game::eu4::cultures;
using GroupFields = std::vector<std::pair<std::string, game::eu4::script::parser::AstValue>>;

namespace {

// Reduces each field to its key and a hash of its encoded value, so that values compare as
// strings. The result keeps the input's order and duplicates: the same fields in another order
// count as different.
std::vector<std::pair<std::string, std::string>> field_fingerprint(const GroupFields& fields) {
  std::vector<std::pair<std::string, std::string>> fingerprint;
  fingerprint.reserve(fields.size());
  std::vector<std::uint8_t> bytes;
  for (const auto& [key, value] : fields) {
    // The buffer is reused between fields; without clearing it each hash would also cover the
    // values before it.
    bytes.clear();
    merge::encode_value(value, bytes);
    fingerprint.emplace_back(key, merge::blake3_hex(bytes));
  }
  return fingerprint;
}

bool group_fields_differ(const cultures::CultureCatalog& catalog, const std::string& group,
                         const std::vector<std::pair<std::string, std::string>>& recorded) {
  static const GroupFields kNoFields;
  const auto found = catalog.group_metadata.find(group);
  // A group without metadata counts as having no fields, so it differs only when the move recorded
  // some.
  return field_fingerprint(found == catalog.group_metadata.end() ? kNoFields : found->second) != recorded;
}

// True as soon as one mod catalogue defines either group with fields other than the recorded ones.
// A catalogue that lacks both groups has no say, and null entries are skipped.
bool move_changes_fields(const correspondence::CultureGroupMove& move,
                         std::span<const cultures::CultureCatalog* const> mod_catalogs) {
  const auto recorded = field_fingerprint(move.fields);
  for (const auto* catalog : mod_catalogs) {
    if (catalog == nullptr) continue;
    if (catalog->groups.contains(move.to) && group_fields_differ(*catalog, move.to, recorded)) return true;
    if (catalog->groups.contains(move.from) && group_fields_differ(*catalog, move.from, recorded)) return true;
  }
  return false;
}

// The indexed files that test culture groups, gathered in one walk of the indexes for all moves:
// by the group they name, and those whose culture_group value is no known group (a parameter
// token, say), which may stand for either group of any move.
struct GroupTests {
  std::map<std::string, std::set<std::string>, std::less<>> by_group;
  std::set<std::string> unknown_group;

  // Joins the files of both groups with the unknown ones. As a set it counts a path once: with
  // `p1` unknown, `p1` and `p2` under one group and `p2` and `p3` under the other, the result has
  // 3 paths.
  std::set<std::string> testing(const correspondence::CultureGroupMove& move) const {
    std::set<std::string> paths = unknown_group;
    for (const auto* group : {&move.from, &move.to})
      if (const auto found = by_group.find(*group); found != by_group.end()) paths.insert(found->second.begin(), found->second.end());
    return paths;
  }
};

struct GroupTestCollector {
  const std::map<std::string, cultures::CultureLocation>& base_groups;
  std::span<const cultures::CultureCatalog* const> mod_catalogs;
  GroupTests tests;

  // A group is known when the base or at least one mod catalogue defines it.
  bool is_known_group(std::string_view value) const {
    const std::string name(value);
    if (base_groups.contains(name)) return true;
    return std::ranges::any_of(mod_catalogs, [&](const auto* catalog) { return catalog && catalog->groups.contains(name); });
  }
  // A reference of the culture group kind is filed under its value without asking whether that
  // group is known, unlike an assignment.
  void reference(std::string_view kind, std::string_view value, std::string_view path) {
    if (kind == cultures::kCultureGroupReferenceKind) tests.by_group[std::string(value)].emplace(path);
  }
  void assignment(std::string_view key, std::string_view value, std::string_view path) {
    // Matches the text anywhere in the key, so longer keys that contain it count too.
    if (key.find("culture_group") == std::string_view::npos) return;
    if (is_known_group(value)) tests.by_group[std::string(value)].emplace(path);
    else tests.unknown_group.emplace(path);
  }
};

// Feeds the collector from each mod snapshot and then from the base, where present. The collector
// is taken by value and gathers into its own sets; it only borrows the base groups and catalogues,
// which must outlive this call.
GroupTests files_testing_groups(const kelm::input::resolve::InputInventory& inputs, GroupTestCollector collector) {
  for (const auto& snapshot : inputs.mod_snapshots) {
    if (!snapshot) continue;
    const auto& index = snapshot->semantic_index;
    for (const auto& reference : index.resource_references)
      collector.reference(reference.kind.view(), reference.value.view(), reference.path.view());
    for (const auto& assignment : index.scalar_assignments)
      collector.assignment(assignment.key.view(), assignment.value.view(), assignment.path.view());
  }
  if (inputs.base_snapshot) {
    namespace snapshot = game::eu4::base::snapshot;
    snapshot::for_each_resource_reference(*inputs.base_snapshot, [&](const snapshot::BaseResourceReference& reference) {
      collector.reference(reference.kind.view(), reference.value.view(), reference.path.view());
    });
    // This walk delivers symbol references as well as assignments; the empty callback drops the
    // former.
    snapshot::for_each_reference_and_assignment(
        *inputs.base_snapshot, [](const snapshot::BaseSymbolReference&) {},
        [&](const snapshot::BaseScalarAssignment& assignment) {
          collector.assignment(assignment.key.view(), assignment.value.view(), assignment.path.view());
        });
  }
  // A member of a parameter is not moved implicitly on return, so the move is spelled out to avoid
  // copying the sets.
  return std::move(collector.tests);
}

}  // namespace

std::vector<std::string> culture_group_move_notes(const kelm::input::resolve::InputInventory& inputs,
                                                  const std::map<std::string, cultures::CultureLocation>& base_groups,
                                                  std::span<const cultures::CultureCatalog* const> mod_catalogs,
                                                  std::span<const correspondence::CultureGroupMove> moves) {
  std::vector<std::string> notes;
  // Without moves the walk over the indexes is skipped altogether.
  if (moves.empty()) return notes;
  notes.reserve(moves.size());
  const GroupTests tests = files_testing_groups(inputs, GroupTestCollector{base_groups, mod_catalogs, {}});
  for (const auto& move : moves) {
    const bool changes_fields = move_changes_fields(move, mod_catalogs);
    // Paths carry no mod name, so the same path in two mods or in the base counts as one file.
    const auto tested = tests.testing(move);
    notes.push_back(fmt::format(
        "culture `{}` moves from group `{}` to `{}`{}; {} indexed file(s) test these groups and see the moved culture",
        move.culture, move.from, move.to, changes_fields ? " and inherits the new group's fields" : "", tested.size()));
  }
  return notes;
}

}  // namespace kelm::merge::transform::culture::adapt
