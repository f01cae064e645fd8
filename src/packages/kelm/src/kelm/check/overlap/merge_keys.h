#pragma once
// Which merge keys several contributors define: the inventory's files grouped by content family,
// each family's files parsed and their merge keys indexed to the sites that define them, and
// the keys that more than one mod (the base game not counted) defines.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/content/content_family_descriptor.h"
#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/input/resolve/input_inventory.h"

namespace kelm::merge::overlap {

using input::resolve::InventoryContributor;
using input::resolve::InventoryDocuments;

// Game path to its contributors, in path order.
using FamilyFiles = std::map<std::string, std::vector<InventoryContributor>>;

struct DefinitionSite {
  std::string mod_id;
  std::string game_path;
  std::uint64_t precedence = 0;
  bool is_base_game = false;  // excluded from overlap counts

  friend bool operator==(const DefinitionSite&, const DefinitionSite&) = default;
};

struct MergeKeyIndex {
  std::string family_id;
  std::map<std::string, std::vector<DefinitionSite>> sites;  // in the order found
};

struct OverlapEntry {
  std::string key;
  std::string family_id;
  std::vector<DefinitionSite> sites;

  friend bool operator==(const OverlapEntry&, const OverlapEntry&) = default;
};

// The merge key of one statement: none for a bare value or comment; the key itself when `keys`
// is not empty and does not hold it; else "{key}:{text}" when its block has an assignment of
// `field` with a scalar value (the first such), and the key alone otherwise.
std::optional<std::string> statement_merge_key(const game::eu4::script::parser::AstStatement& statement,
                                               std::string_view field, game::eu4::content::StaticNames keys);

// The key of every block assignment of the list, in order, repeats kept.
std::vector<std::string> block_assignment_keys(std::span<const game::eu4::script::parser::AstStatement> statements);
// For every block assignment of the list, the scalar text of its block's first direct child
// assignment of `field` with a scalar value; a block without one gives nothing.
std::vector<std::string> child_field_values(std::span<const game::eu4::script::parser::AstStatement> statements,
                                            std::string_view field);

// Each path under the first family whose matcher accepts it; paths of no family are dropped.
std::map<std::string, FamilyFiles> group_files_by_family(const InventoryDocuments& files,
                                                         const game::eu4::content::families::ContentFamilyRegistry& registry);

// The merge keys a file's top-level statements define under `source`, in the order found.
std::vector<std::string> file_merge_keys(std::span<const game::eu4::script::parser::AstStatement> statements,
                                         const game::eu4::content::MergeKeySource& source);

// Parses every contributor's copy of every file of the family (through the parse cache) and
// indexes each key to its definition sites.
MergeKeyIndex index_merge_keys(std::string_view family_id, const game::eu4::content::MergeKeySource& source,
                               const FamilyFiles& files);

// Keys defined by more than one distinct mod (base-game sites not counted), by key in byte order,
// each with all its sites.
std::vector<OverlapEntry> collect_overlapping_keys(const MergeKeyIndex& index);

}  // namespace kelm::merge::overlap
