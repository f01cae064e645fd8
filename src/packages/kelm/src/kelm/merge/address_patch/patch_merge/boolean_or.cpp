/*
 * Merges condition blocks by reducing each to a list of alternatives and joining the lists under
 * one OR. boolean_or extracts the blocks from the patches and passes them to
 * merge_or_alternatives, which flattens every list on its own, drops repeats and wraps the rest.
 * merge_boolean_or runs the same steps on a single list and unwraps a lone result. One comment
 * list is handed through flattening and deduplication, so comments cut loose on the way end up
 * ahead of the conditions.
 */
#include "kelm/merge/address_patch/patch_merge/boolean_or.h"

#include <string>
#include <unordered_set>

#include "kelm/game/eu4/script/canonical_encoding.h"
#include "kelm/game/eu4/script/parser/ast_view.h"

namespace kelm::merge::address_patch::patch_merge {

namespace ast = kernel::tree::ast;

namespace {

constexpr std::string_view kOrKey = "OR";
constexpr std::string_view kAndKey = "AND";

std::vector<AstStatement> copy_items(const AstStatement& block_assignment) {
  const auto items = ast::statements(ast::value(block_assignment));
  return std::vector<AstStatement>(items.begin(), items.end());
}

// Two alternatives are strictly equal exactly when their canonical encodings are (comments are
// not encoded), so one hash set replaces comparing every pair. Comments all share one key.
std::string strict_identity(const AstStatement& alternative) {
  if (ast::is_comment(alternative)) return std::string(1, '\0');
  std::vector<std::uint8_t> bytes;
  encode_statement(alternative, bytes);
  return std::string(bytes.begin(), bytes.end());
}

// The block statements of a contribution, or none when it cannot take part.
std::optional<std::vector<AstStatement>> contributed_block(const PatchContribution& contribution) {
  // The pointer stays null for patches that neither replace nor insert a block, such as removals,
  // and the whole merge is then refused.
  const AstStatement* statement = nullptr;
  if (const auto* replace = std::get_if<patch::ReplaceBlock>(&contribution.patch))
    statement = &replace->new_statement;
  else if (const auto* insert = std::get_if<patch::InsertNode>(&contribution.patch))
    statement = &insert->statement;
  if (statement == nullptr || !ast::is_assignment(*statement) || !ast::is_block(ast::value(*statement)))
    return std::nullopt;
  return copy_items(*statement);
}

}  // namespace

std::vector<AstStatement> flatten_or_alternatives(std::vector<AstStatement> statements,
                                                  std::vector<AstStatement>& comments) {
  std::vector<AstStatement> kept;
  kept.reserve(statements.size());
  for (AstStatement& s : statements) (ast::is_comment(s) ? comments : kept).push_back(std::move(s));
  if (kept.empty()) return {};
  // Statements side by side must all hold, so they form one alternative: `x y` becomes AND = { x y
  // }. Splitting them would accept either one alone.
  if (kept.size() > 1) {
    std::vector<AstStatement> one;
    one.push_back(ast::make_assignment(std::string(kAndKey), ast::make_block(std::move(kept))));
    return one;
  }
  // Any other lone statement is an alternative as it stands, so an OR inside an AND is left alone.
  if (!ast::is_block_assignment(kept.front(), kOrKey)) return kept;
  std::vector<AstStatement> alternatives;
  for (const AstStatement& item : ast::statements(ast::value(kept.front()))) {
    // Each item is flattened as a list of its own, so no AND is built around it. OR = { x OR = { y
    // z } } gives x, y, z, and an empty OR gives nothing.
    std::vector<AstStatement> single;
    single.push_back(item);
    for (AstStatement& alternative : flatten_or_alternatives(std::move(single), comments))
      alternatives.push_back(std::move(alternative));
  }
  return alternatives;
}

std::vector<AstStatement> dedup_or_alternatives(std::vector<AstStatement> alternatives,
                                                std::vector<AstStatement>& comments) {
  std::unordered_set<std::string> seen;
  std::vector<AstStatement> kept;
  kept.reserve(alternatives.size());
  for (AstStatement& alternative : alternatives) {
    // The identity ignores comments, so a repeat may carry comments its first copy lacks. They are
    // collected before the repeat is dropped.
    if (seen.insert(strict_identity(alternative)).second)
      kept.push_back(std::move(alternative));
    else
      collect_comments(alternative, comments);
  }
  return kept;
}

std::vector<AstStatement> wrap_or_block(std::vector<AstStatement> statements, std::vector<AstStatement> alternatives) {
  // An empty OR block is never written; without alternatives only `statements` comes back.
  if (!alternatives.empty())
    statements.push_back(ast::make_assignment(std::string(kOrKey), ast::make_block(std::move(alternatives))));
  return statements;
}

void collect_comments(const AstStatement& statement, std::vector<AstStatement>& comments) {
  if (ast::is_comment(statement)) {
    comments.push_back(statement);
    return;
  }
  const auto& value = ast::value(statement);
  if (!ast::is_block(value)) return;
  for (const AstStatement& s : ast::statements(value)) collect_comments(s, comments);
}

std::optional<std::vector<AstStatement>> merge_or_alternatives(std::vector<std::vector<AstStatement>> lists) {
  std::vector<AstStatement> comments;
  std::vector<AstStatement> alternatives;
  // Flattening list by list keeps each mod's conditions together: {a b} and {a c} give OR = { AND
  // = { a b } AND = { a c } }. Put into one list first, they would become a single AND that
  // demands all of them.
  for (auto& list : lists)
    for (AstStatement& alternative : flatten_or_alternatives(std::move(list), comments))
      alternatives.push_back(std::move(alternative));
  alternatives = dedup_or_alternatives(std::move(alternatives), comments);
  if (alternatives.empty()) return std::nullopt;
  return wrap_or_block(std::move(comments), std::move(alternatives));
}

std::vector<AstStatement> merge_boolean_or(std::vector<AstStatement> statements) {
  std::vector<AstStatement> comments;
  auto alternatives = dedup_or_alternatives(flatten_or_alternatives(std::move(statements), comments), comments);
  // Covers none as well as several: with no alternative left, only the comments are returned.
  if (alternatives.size() != 1) return wrap_or_block(std::move(comments), std::move(alternatives));
  AstStatement& only = alternatives.front();
  // Statements in a list already hold jointly, so the AND is redundant. A plain list `a b` is
  // wrapped by flattening and comes out here as `a b` again.
  if (ast::is_block_assignment(only, kAndKey)) {
    for (const AstStatement& s : ast::statements(ast::value(only))) comments.push_back(s);
  } else {
    comments.push_back(std::move(only));
  }
  return comments;
}

std::optional<patch::ClausewitzPatch> boolean_or(const patch::PatchAddress& address,
                                                 std::span<const PatchContribution> contributions) {
  if (contributions.empty()) return std::nullopt;
  std::vector<std::vector<AstStatement>> blocks;
  for (const PatchContribution& contribution : contributions) {
    auto block = contributed_block(contribution);
    if (!block) return std::nullopt;
    // An empty block adds no alternative and is left out of the count below, while one holding
    // only a comment still counts.
    if (!block->empty()) blocks.push_back(std::move(*block));
  }
  if (blocks.size() < 2) return std::nullopt;
  auto merged = merge_or_alternatives(std::move(blocks));
  if (!merged) return std::nullopt;
  AstStatement statement = ast::make_assignment(address.key, ast::make_block(std::move(*merged)));

  const patch::ClausewitzPatch& first = contributions.front().patch;
  if (const auto* replace = std::get_if<patch::ReplaceBlock>(&first))
    return patch::ReplaceBlock{replace->path, replace->key, replace->old_statement, std::move(statement)};
  // Every contribution passed contributed_block, the first one included even if its block was
  // empty, so a patch that is no replacement must be an insert.
  const auto& insert = std::get<patch::InsertNode>(first);
  return patch::InsertNode{insert.path, insert.key, std::move(statement)};
}

}  // namespace kelm::merge::address_patch::patch_merge
