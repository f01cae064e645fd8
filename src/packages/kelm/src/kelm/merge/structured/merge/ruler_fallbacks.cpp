/*
 * Removes `else` branches that only define an empty ruler when an `if` chain before them in the
 * same list defined a ruler in every branch. Nested blocks are handled before the list that holds
 * them, and a block is rebuilt only when something inside it went. Each list is scanned chain by
 * chain, with the doomed positions collected first and erased afterwards.
 */
#include "kelm/merge/structured/merge/ruler_fallbacks.h"

#include <algorithm>

namespace kelm::merge::structured::merge {
namespace {

using game::eu4::script::parser::AstStatement;
using game::eu4::script::parser::AstValue;
using Statements = std::vector<AstStatement>;

bool keyed_block(const AstStatement& s, std::string_view key) {
  return s.is_assignment() && s.key() == key && s.value().is_block();
}

bool only_comments(std::span<const AstStatement> items) {
  return std::ranges::all_of(items, &AstStatement::is_comment);
}

// Looks only at the branch's direct statements; a ruler defined deeper, inside a nested `if`, does
// not count.
bool defines_ruler(const AstStatement& branch) {
  return std::ranges::any_of(branch.value().items(),
                             [](const AstStatement& s) { return s.is_assignment() && s.key() == "define_ruler"; });
}

// An `else` holding, besides comments, one `define_ruler` whose block holds nothing but comments.
bool empty_ruler_fallback(const AstStatement& branch) {
  const AstStatement* ruler = nullptr;
  for (const AstStatement& s : branch.value().items()) {
    if (s.is_comment()) continue;
    if (ruler || !keyed_block(s, "define_ruler")) return false;
    ruler = &s;
  }
  return ruler && only_comments(ruler->value().items());
}

bool drop_fallbacks(Statements& list);

bool drop_in_nested_blocks(Statements& list) {
  bool changed = false;
  for (AstStatement& s : list) {
    if (s.is_comment() || !s.value().is_block()) continue;
    Statements items(s.value().items().begin(), s.value().items().end());
    if (!drop_fallbacks(items)) continue;
    AstValue block = AstValue::block(std::move(items), s.value().span());
    s = s.is_assignment() ? AstStatement::assignment(s.key(), s.key_span(), std::move(block), s.span())
                          : AstStatement::item(std::move(block), s.span());
    changed = true;
  }
  return changed;
}

// Drops the fallbacks of one list; whether anything went.
bool drop_in_list(Statements& list) {
  std::vector<std::size_t> marked;
  // Carries over from chain to chain; any statement between them that is not an `if` block, a
  // comment included, resets it.
  bool all_paths_ruled = false;
  std::size_t i = 0;
  while (i < list.size()) {
    if (!keyed_block(list[i], "if")) {
      all_paths_ruled = false;
      ++i;
      continue;
    }
    bool every_branch_rules = defines_ruler(list[i]);
    std::size_t last = i;
    bool has_else = false;
    for (;;) {
      // Comments between branches do not end the chain.
      std::size_t next = last + 1;
      while (next < list.size() && list[next].is_comment()) ++next;
      if (next < list.size() && keyed_block(list[next], "else_if")) {
        every_branch_rules = every_branch_rules && defines_ruler(list[next]);
        last = next;
        continue;
      }
      if (next < list.size() && keyed_block(list[next], "else")) {
        has_else = true;
        // Tested before this chain updates the flag, so an `else` is never dropped on the strength
        // of its own chain. With a fully ruled chain at 0 and 1, and an `if` at 2, an empty
        // fallback at 3 is marked.
        if (all_paths_ruled && empty_ruler_fallback(list[next])) marked.push_back(next);
        every_branch_rules = every_branch_rules && defines_ruler(list[next]);
        last = next;
      }
      break;
    }
    // Without an `else` some path may run no branch, so such a chain proves nothing.
    if (has_else && every_branch_rules) all_paths_ruled = true;
    i = last + 1;
  }
  // Erased from the back so that the earlier marked positions stay valid.
  for (auto at = marked.rbegin(); at != marked.rend(); ++at) list.erase(list.begin() + static_cast<std::ptrdiff_t>(*at));
  return !marked.empty();
}

bool drop_fallbacks(Statements& list) {
  // Stored first, and `drop_in_list` stands left of `||`, so both passes run whatever either one
  // finds.
  const bool nested = drop_in_nested_blocks(list);
  return drop_in_list(list) || nested;
}

}  // namespace

void drop_redundant_ruler_fallbacks(Statements& statements) { drop_fallbacks(statements); }

}  // namespace kelm::merge::structured::merge
