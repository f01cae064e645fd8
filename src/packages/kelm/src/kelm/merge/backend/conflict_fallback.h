#pragma once
// A merge that leaves some definitions' conflicts open still writes its unit: the definitions
// that merged as merged, and each conflicting definition as the playset itself loads it. A
// merged mod that loaded less than the playset would lose the user's data.

#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kelm/game/eu4/content/merge_policies.h"
#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/merge/analyze/merge_report.h"

namespace kelm::merge::backend {

// A contributor whose copy of a definition may be the one the playset loads.
struct FallbackCandidate {
  std::string mod_id;
  const game::eu4::script::ParsedScriptFile* file = nullptr;
  std::uint64_t precedence = 0;
};

struct FallbackStatements {
  std::vector<game::eu4::script::parser::AstStatement> statements;
  std::vector<model::merge::ConflictFallback> fallbacks;  // one per conflicting definition
  // The winner's file, which the statements may point into, kept alive with them.
  std::shared_ptr<const game::eu4::script::ParsedScriptFile> held;
};

// Where a definition stands in a file: a top-level assignment, or a child of a top-level
// container (a decision inside `country_decisions`), so that a conflict over one decision does
// not take the container's other decisions with it. A definition the merge tells apart by a
// field (an event by its `id`: "country_event:flavor_eng.1") carries that identity as `label`,
// so that one event of a file of `country_event` blocks falls back alone.
struct DefinitionAddress {
  std::string container;  // empty: the definition is a top-level assignment
  std::string key;
  std::string label;  // empty: every statement named `key` is the definition
  std::string name() const {
    const std::string& own = label.empty() ? key : label;
    return container.empty() ? own : container + "/" + own;
  }
  friend auto operator<=>(const DefinitionAddress&, const DefinitionAddress&) = default;
};

// The handler record's rationale for a definition written whole as `mod` has it because the
// modder chose that mod for it (at a question, or by a kelm.toml entry): later passes read the
// choice back from it.
std::string answered_choice_rationale(const DefinitionAddress& address, std::string_view mod);

// The identity label the merge gives a statement ("country_event:flavor_eng.1"); none when it
// identifies the statement by its key alone.
using DefinitionLabeler = std::function<std::optional<std::string>(const game::eu4::script::parser::AstStatement&)>;

// The labels the merge's own lowering gives top-level statements under `policies`, so that a
// conflict's address finds the definition it names. `policies` must outlive the labeler.
DefinitionLabeler definition_labeler(const game::eu4::content::MergePolicies& policies);

// How the game picks the version of one definition from the playset.
enum class FallbackRule : std::uint8_t {
  // One file at one path: the highest-precedence copy of the file is loaded whole.
  WholeFile,
  // A folder of files: the highest-precedence mod that changed the definition from the base game.
  LastChange,
};

// `merged` with the definitions at `addresses` replaced by the playset's winners
// among `candidates`. None when an address names no definition of any side, or (for
// `WholeFile`) one that is not unique in some side, so that a definition cannot be told apart:
// the caller then falls back to whole files.
std::optional<FallbackStatements> playset_winner_statements(
    std::vector<game::eu4::script::parser::AstStatement> merged, std::span<const DefinitionAddress> addresses,
    const game::eu4::script::ParsedScriptFile* base, std::vector<FallbackCandidate> candidates, FallbackRule rule,
    const DefinitionLabeler& label_of = {});

// The script text of the definition at `address` in `file` (each of its statements); nothing
// when the file has none.
std::optional<std::string> definition_text(const game::eu4::script::ParsedScriptFile* file,
                                           const DefinitionAddress& address, const DefinitionLabeler& label_of);

// A definition a mod wrote that the playset's loaded copy of a file does not hold as it wrote it.
struct UnloadedDefinition {
  std::string mod_id;
  std::string definition;  // its label, "key[i]" for the i-th of a key the file repeats
  friend bool operator==(const UnloadedDefinition&, const UnloadedDefinition&) = default;
};

// A mod's copy of one file.
struct ModCopy {
  std::string mod_id;
  std::span<const game::eu4::script::parser::AstStatement> statements;
};

// The definitions of `others` that `loaded` does not hold as they wrote them, by mod and label;
// with a base copy only those a mod changed from it, since the rest the loaded copy may keep.
std::vector<UnloadedDefinition> unloaded_definitions(
    std::span<const game::eu4::script::parser::AstStatement> loaded, std::span<const ModCopy> others,
    const std::optional<std::span<const game::eu4::script::parser::AstStatement>>& base, const DefinitionLabeler& label_of);

}  // namespace kelm::merge::backend
