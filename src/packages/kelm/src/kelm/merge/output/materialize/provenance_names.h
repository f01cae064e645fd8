#pragma once
// What the provenance tooltips of diplomatic actions and GUI controls share: the localisation
// map they fill, how a contributor is named inside a quoted localisation value, which tooltip
// texts are plain localisation keys, and whether a freshly normalized file still is the tree its
// lineage describes.

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/merge/kernel/tree/normalized_tree.h"

namespace kelm::merge::output::materialize {

// Generated localisation key -> text, in byte order of the keys; one per merged file.
using ProvenanceLocalisationMap = std::map<std::string, std::string>;
// Mod id -> the mod's display name, as the merge run knows it.
using ModDisplayNames = std::map<std::string, std::string, std::less<>>;

inline constexpr std::string_view kBaseGameName = "Europa Universalis IV";
inline constexpr std::string_view kProvenanceKeyPrefix = "KELM_PROVENANCE_";

// Trimmed; runs of white space or control characters become one space, and the characters that
// would end the value or start an escape or a key reference take look-alikes: '"' U+201D,
// '$' U+FF04, '\' U+FF0F.
std::string sanitize_localisation_text(std::string_view text);

// The sanitised display name of the mod, else its sanitised id.
std::string provenance_display_name(std::string_view mod_id, const ModDisplayNames& names);

// A text made only of ASCII letters, digits, '_', '.' and '-' that is no generated key: a key
// that a generated text may refer to between dollar signs.
bool is_referable_tooltip_key(std::string_view text);

// Whether the game path's first components are `directory`'s, with at least one more after them.
bool lies_below(std::string_view game_path, std::initializer_list<std::string_view> directory);

// Inserts the entry; false when the key is present with another text.
bool insert_entry(ProvenanceLocalisationMap& map, std::string key, std::string text);

// The assignment with its value replaced by `text`: a string when it was one, else an identifier.
game::eu4::script::parser::AstStatement with_tooltip_text(const game::eu4::script::parser::AstStatement& assignment,
                                                          std::string_view text);

// Same node count and equal nodes, node for node.
bool same_nodes(const kernel::tree::NormalizedTree& a, const kernel::tree::NormalizedTree& b);

}  // namespace kelm::merge::output::materialize
