#pragma once
// Every literal culture and culture-group name that a script file uses, found where the schema
// rules say a culture or a culture group stands: the references the semantic index records and
// the culture adaptation follows when it renames a culture.

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelm/game/eu4/cultures/culture_context.h"
#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/model/game_path/game_path.h"

namespace kelm::game::eu4::cultures {

// The kinds of the semantic index's resource references made from the two lists.
inline constexpr std::string_view kCultureReferenceKind = "culture_reference";
inline constexpr std::string_view kCultureGroupReferenceKind = "culture_group_reference";

struct CultureReference {
  std::string name;  // as written
  model::game_path::GamePathBuf relative_path;
  script::parser::SpanRange span;  // the key's for a key reference, the scalar's for a value

  friend bool operator==(const CultureReference&, const CultureReference&) = default;
};

struct CultureReferences {
  std::vector<CultureReference> cultures;
  std::vector<CultureReference> groups;
};

// Appends the references of `statements`, standing at `chain` (outermost first) in the file at
// `path`, in walk order: statement order, depth first, a key before what its value holds. Items
// are not entered. `chain` is as it was on return.
void collect_culture_references(std::span<const script::parser::AstStatement> statements,
                                model::game_path::GamePath path, std::vector<std::string>& chain,
                                CultureReferences& references);

// The references of a whole file; none for a culture definition file or a path that is no game
// path.
CultureReferences culture_file_references(const script::parser::AstFile& file, std::string_view path);

// A key directly inside `assimilation_cultures` of a government reform names a culture group
// whatever the rules say: `chain` holds exactly the reform and that key.
bool is_reform_assimilation_key(model::game_path::GamePath path, std::span<const std::string> chain);

}  // namespace kelm::game::eu4::cultures
