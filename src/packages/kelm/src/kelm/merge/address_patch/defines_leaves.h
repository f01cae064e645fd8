#pragma once
// A defines file taken apart into its leaves, each with its dotted path from the root, so that
// defines can be merged leaf by leaf. Only files in which every leaf has one path allow that.

#include <expected>
#include <string>
#include <vector>

#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/merge/error/merge_error.h"

namespace kelm::merge::address_patch {

struct DefinesLeaf {
  std::string path_text;  // the keys from the root joined by "."
  std::string key;
  std::vector<std::string> path;
  game::eu4::script::parser::AstStatement statement;
  game::eu4::script::parser::SpanRange span;
  friend bool operator==(const DefinesLeaf&, const DefinesLeaf&) = default;
};

// The leaves in document order (depth first). A leaf assigned again with an equal value is one
// leaf, the later one, as Lua keeps it; assigned again with another value the file is refused,
// as are bare values (other than the field separators) and tables without any leaf.
// A file that cannot be taken apart is a parse error about the file's relative path.
std::expected<std::vector<DefinesLeaf>, error::MergeError> normalize_defines_leaves(
    const game::eu4::script::ParsedScriptFile& file);

}  // namespace kelm::merge::address_patch
