/*
 * Flattens the statement tree of a defines file into leaves by a depth-first walk, then drops
 * repeats. The whole recursion shares one ancestor stack and one leaf list, and the first error
 * ends the walk and is passed up unchanged. Repeats are handled after the walk is complete,
 * because two assignments of one path can sit in different tables of the same name.
 */
#include "kelm/merge/address_patch/defines_leaves.h"

#include <fmt/format.h>

#include <map>

#include "kelm/game/eu4/script/parser/ast_view.h"

namespace kelm::merge::address_patch {

namespace ast = kernel::tree::ast;
using game::eu4::script::parser::AstStatement;

namespace {

std::string dotted(const std::vector<std::string>& keys) { return fmt::format("{}", fmt::join(keys, ".")); }

error::MergeError defines_error(const game::eu4::script::ParsedScriptFile& file, std::string message) {
  return error::MergeError::parse(error::MergeErrorSubject::game(file.relative_path), std::move(message));
}

// The parser's Lua mode yields the comma between table fields as a bare identifier item.
bool is_field_separator(const AstStatement& statement) {
  const auto& value = ast::value(statement);
  return !ast::is_block(value) && ast::scalar_kind(value) == ast::ScalarKind::Identifier &&
         ast::scalar_text(value) == ",";
}

// On success the ancestor stack is as it was on entry. On failure it keeps its keys, so a caller
// must stop there, as both callers do.
std::expected<void, error::MergeError> push_defines_leaves(const AstStatement& statement,
                                                      std::vector<std::string>& ancestors,
                                                      std::vector<DefinesLeaf>& leaves,
                                                      const game::eu4::script::ParsedScriptFile& file) {
  if (ast::is_comment(statement)) return {};
  if (ast::is_item(statement)) {
    if (is_field_separator(statement)) return {};
    return std::unexpected(
        defines_error(file, fmt::format("defines merge requires named assignments in {} at {}", file.relative_path,
                                        ancestors.empty() ? "<root>" : dotted(ancestors))));
  }
  ancestors.emplace_back(ast::key(statement));
  const auto& value = ast::value(statement);
  if (!ast::is_block(value)) {
    // For NDefines = { NGame = { A = 1 } } the stack holds NDefines, NGame, A here, so the path
    // text is NDefines.NGame.A and the key is A.
    leaves.push_back(DefinesLeaf{dotted(ancestors), ancestors.back(), ancestors, statement, statement.span()});
    ancestors.pop_back();
    return {};
  }
  // The count is compared because comments and separators succeed without adding a leaf. A nested
  // empty table fails in its own call first, so the message names the innermost one.
  const std::size_t before = leaves.size();
  for (const AstStatement& child : ast::statements(value))
    if (auto pushed = push_defines_leaves(child, ancestors, leaves, file); !pushed) return pushed;
  if (leaves.size() == before)
    return std::unexpected(defines_error(file, fmt::format("defines merge requires leaf assignments below {} in {}",
                                                           dotted(ancestors), file.relative_path)));
  ancestors.pop_back();
  return {};
}

// Lua keeps the last assignment of a name: a repeat with an equal value changes nothing and
// leaves the later leaf; a repeat with another value cannot be split into independent leaves.
std::expected<std::vector<DefinesLeaf>, error::MergeError> drop_equal_repeats(
    std::vector<DefinesLeaf> leaves, const game::eu4::script::ParsedScriptFile& file) {
  // The keys are views into the leaves' own path texts, so the leaves must stay in place until the
  // map has been read for the last time; they are moved out in the final loop.
  std::map<std::string_view, std::size_t> last_at;
  std::vector<bool> superseded(leaves.size(), false);
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    auto [at, fresh] = last_at.try_emplace(leaves[i].path_text, i);
    if (fresh) continue;
    const DefinesLeaf& earlier = leaves[at->second];
    if (!game::eu4::script::parser::reads_the_same(ast::value(earlier.statement), ast::value(leaves[i].statement)))
      return std::unexpected(defines_error(
          file, fmt::format("defines merge cannot safely normalize duplicate leaf path `{}` in {} because Lua uses "
                            "last-assignment-wins semantics within a file",
                            leaves[i].path_text, file.relative_path)));
    // The map moves on to the later leaf, so a third assignment is compared with the second. With
    // equal leaves at 0, 3 and 5, the first two are marked and 5 keeps its own place in the order.
    superseded[at->second] = true;
    at->second = i;
  }
  std::vector<DefinesLeaf> kept;
  kept.reserve(leaves.size());
  for (std::size_t i = 0; i < leaves.size(); ++i)
    if (!superseded[i]) kept.push_back(std::move(leaves[i]));
  return kept;
}

}  // namespace


std::expected<std::vector<DefinesLeaf>, error::MergeError> normalize_defines_leaves(
    const game::eu4::script::ParsedScriptFile& file) {
  std::vector<DefinesLeaf> leaves;
  std::vector<std::string> ancestors;
  for (const AstStatement& statement : file.ast.statements)
    if (auto pushed = push_defines_leaves(statement, ancestors, leaves, file); !pushed)
      return std::unexpected(pushed.error());
  return drop_equal_repeats(std::move(leaves), file);
}

}  // namespace kelm::merge::address_patch
