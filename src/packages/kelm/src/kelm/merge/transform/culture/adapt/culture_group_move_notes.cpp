#include "kelm/merge/transform/culture/adapt/culture_group_move_notes.h"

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

std::vector<std::pair<std::string, std::string>> field_fingerprint(const GroupFields& fields) {
  std::vector<std::pair<std::string, std::string>> fingerprint;
  fingerprint.reserve(fields.size());
  std::vector<std::uint8_t> bytes;
  for (const auto& [key, value] : fields) {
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
  return field_fingerprint(found == catalog.group_metadata.end() ? kNoFields : found->second) != recorded;
}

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

struct GroupTestMatcher {
  const correspondence::CultureGroupMove& move;
  const std::map<std::string, cultures::CultureLocation>& base_groups;
  std::span<const cultures::CultureCatalog* const> mod_catalogs;

  bool names_a_group(std::string_view value) const { return value == move.from || value == move.to; }
  bool is_known_group(std::string_view value) const {
    const std::string name(value);
    if (base_groups.contains(name)) return true;
    return std::ranges::any_of(mod_catalogs, [&](const auto* catalog) { return catalog && catalog->groups.contains(name); });
  }
  bool reference_tests(std::string_view kind, std::string_view value) const {
    return kind == cultures::kCultureGroupReferenceKind && names_a_group(value);
  }
  // A value that is no known group (a parameter token, say) may stand for either group.
  bool assignment_tests(std::string_view key, std::string_view value) const {
    return key.find("culture_group") != std::string_view::npos && (names_a_group(value) || !is_known_group(value));
  }
};

std::set<std::string> files_testing_groups(const kelm::input::resolve::InputInventory& inputs,
                                           const GroupTestMatcher& matcher) {
  std::set<std::string> paths;
  for (const auto& snapshot : inputs.mod_snapshots) {
    if (!snapshot) continue;
    const auto& index = snapshot->semantic_index;
    for (const auto& reference : index.resource_references)
      if (matcher.reference_tests(reference.kind.view(), reference.value.view())) paths.emplace(reference.path.view());
    for (const auto& assignment : index.scalar_assignments)
      if (matcher.assignment_tests(assignment.key.view(), assignment.value.view())) paths.emplace(assignment.path.view());
  }
  if (inputs.base_snapshot) {
    namespace snapshot = game::eu4::base::snapshot;
    snapshot::for_each_resource_reference(*inputs.base_snapshot, [&](const snapshot::BaseResourceReference& reference) {
      if (matcher.reference_tests(reference.kind.view(), reference.value.view())) paths.emplace(reference.path.view());
    });
    snapshot::for_each_reference_and_assignment(
        *inputs.base_snapshot, [](const snapshot::BaseSymbolReference&) {},
        [&](const snapshot::BaseScalarAssignment& assignment) {
          if (matcher.assignment_tests(assignment.key.view(), assignment.value.view()))
            paths.emplace(assignment.path.view());
        });
  }
  return paths;
}

}  // namespace

std::vector<std::string> culture_group_move_notes(const kelm::input::resolve::InputInventory& inputs,
                                                  const std::map<std::string, cultures::CultureLocation>& base_groups,
                                                  std::span<const cultures::CultureCatalog* const> mod_catalogs,
                                                  std::span<const correspondence::CultureGroupMove> moves) {
  std::vector<std::string> notes;
  notes.reserve(moves.size());
  for (const auto& move : moves) {
    const bool changes_fields = move_changes_fields(move, mod_catalogs);
    const auto tested = files_testing_groups(inputs, GroupTestMatcher{move, base_groups, mod_catalogs});
    notes.push_back(fmt::format(
        "culture `{}` moves from group `{}` to `{}`{}; {} indexed file(s) test these groups and see the moved culture",
        move.culture, move.from, move.to, changes_fields ? " and inherits the new group's fields" : "", tested.size()));
  }
  return notes;
}

}  // namespace kelm::merge::transform::culture::adapt
