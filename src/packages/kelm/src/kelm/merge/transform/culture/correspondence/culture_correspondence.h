#pragma once
// Which cultures are one culture under two names: the renames found between culture catalogues,
// the canonical identity they give every culture, the groups, and the cultures that changed
// group. As an entity transform it lets the tree merge match a culture with its rename.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kelm/game/eu4/cultures/culture_finding.h"
#include "kelm/game/eu4/cultures/culture_hierarchy.h"
#include "kelm/merge/transform/entity_transform.h"

namespace kelm::merge::transform::culture::correspondence {

struct CultureGroupMove {
  std::string culture;  // its name after the renames
  std::string from;     // its group in the parent view
  std::string to;       // its group in the child view
  std::vector<std::pair<std::string, game::eu4::script::parser::AstValue>> fields;  // `from`'s group fields in the parent view

  friend bool operator==(const CultureGroupMove&, const CultureGroupMove&) = default;
};

// Built once, then only read (by the merge's workers among others).
class CultureCorrespondence final : public EntityTransform {
 public:
  std::map<std::string, std::string> renames;     // source culture -> the culture it became
  std::map<std::string, std::string> identities;  // every culture seen -> its canonical name
  std::set<std::string> groups;
  std::vector<CultureGroupMove> group_moves;

  std::string describe() const override;
  // Exactly the culture documents.
  bool applies_to(model::game_path::GamePath path) const override;
  // The merged file must still be a hierarchy in which no two cultures are one.
  std::optional<std::string> validate(const game::eu4::script::parser::AstFile& merged) const override;
  // A culture block inside a known group block gets its canonical identity.
  std::optional<kernel::tree::SemanticKey> entity_identity(std::span<const std::string_view> assignment_path,
                                                           std::string_view key,
                                                           const game::eu4::script::parser::AstValue& value) const override;
};

// The first two cultures of the catalogue (in name order) that share a canonical identity, as
// one "ambiguous_culture_correspondence" finding; none when every identity is held once.
std::optional<game::eu4::cultures::CultureFinding> shared_identity_finding(
    const CultureCorrespondence& correspondence, const game::eu4::cultures::CultureCatalog& catalog);

}  // namespace kelm::merge::transform::culture::correspondence
