#pragma once
// Which cultures are one culture under two names: the renames found between culture catalogues,
// the canonical identity they give every culture, the groups, and the cultures that changed
// group. As an entity transform it lets the tree merge match a culture with its rename.

#include <cstdint>
#include <map>
#include <span>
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

// A rename the catalogues cannot decide: a culture of the parent that the child no longer
// defines, with several child cultures whose blocks equal its own, or with one that another
// vanished culture matches too (a fusion of several cultures into one). Until the user says
// which culture it became, the culture keeps its own identity and the candidates theirs.
struct UndecidedCultureRename {
  enum class Kind : std::uint8_t { Indistinguishable, Fusion };
  std::string mod;                      // the contributor whose module no longer defines it
  std::string culture;                  // the vanished culture
  std::vector<std::string> candidates;  // the cultures it may have become, in name order
  Kind kind = Kind::Indistinguishable;

  friend bool operator==(const UndecidedCultureRename&, const UndecidedCultureRename&) = default;
};

// "culture `x` of m has indistinguishable rename candidates: `a`, `b`" or "culture `x` of m
// merges into `a` with `y`": what the user is asked to decide.
std::string describe_undecided_rename(const UndecidedCultureRename& undecided,
                                      std::span<const UndecidedCultureRename> all);

// Built once, then only read (by the merge's workers among others).
class CultureCorrespondence final : public EntityTransform {
 public:
  std::map<std::string, std::string> renames;     // source culture -> the culture it became
  std::map<std::string, std::string> rename_mods;  // source culture -> the mod whose file renamed it
  std::map<std::string, std::string> identities;  // every culture seen -> its canonical name
  std::set<std::string> groups;
  std::vector<CultureGroupMove> group_moves;
  std::vector<UndecidedCultureRename> undecided;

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
