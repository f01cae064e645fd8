/*
 * Takes comments out of a statement tree and puts them back later, after the statements may have
 * changed. `attach_trivia` removes each comment and records its text, its parent's identity path
 * and the neighbour it belongs to. `restore_trivia` looks those neighbours up again by identity
 * rather than by position, so comments follow statements that moved. Both walk the tree
 * recursively and build paths the same way with `push_identity`, on which the match depends.
 * Records are kept in source order from end to end, which keeps neighbouring comments in sequence.
 */
#include "kelm/merge/structured/trivia/file_trivia.h"

#include <algorithm>
#include <cstddef>

#include "kelm/merge/structured/trivia/statement_equality.h"
#include "kelm/util/assert.h"

namespace kelm::merge::structured::trivia {

using game::eu4::script::parser::AstStatement;

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The comment at `at` belongs to the nearer semantic neighbour; a tie goes to the next one.
TriviaAnchor anchor_of(std::size_t at, std::size_t previous, std::size_t next,
                       const std::vector<std::optional<SiblingIdentity>>& identities) {
  // For a statement at 0, comments at 1 and 2 and a statement at 3, the first comment is 1 from
  // the left and 2 from the right, so it goes after 0; the second goes before 3. With no neighbour
  // at all the anchor stays unset.
  if (previous == kNone && next == kNone) return {};
  if (next == kNone || (previous != kNone && at - previous < next - at))
    return {TriviaAnchorKind::After, identities[previous]};
  return {TriviaAnchorKind::Before, identities[next]};
}

// Whether a group's path lies at or below `path`: the first key not before it starts with it.
bool groups_under(const TriviaGroups& groups, const IdentityPath& path) {
  const auto it = groups.lower_bound(path);
  // The size test comes first because `std::equal` reads as many elements of the key as `path`
  // has.
  return it != groups.end() && it->first.size() >= path.size() &&
         std::equal(path.begin(), path.end(), it->first.begin());
}

}  // namespace

std::vector<AstStatement> attach_trivia(std::span<const AstStatement> statements, const IdentityPath& path,
                                        std::vector<TriviaRecord>& trivia) {
  const auto identities = sibling_identities(statements);
  std::vector<std::size_t> next(statements.size() + 1, kNone);
  // Filled from the back, so `next[i]` is the nearest statement with an identity at or after `i`.
  // Comment, statement, comment gives 1, 1, none, none; the extra slot lets the last comment read
  // `next[i + 1]`.
  for (std::size_t i = statements.size(); i-- > 0;) next[i] = identities[i] ? i : next[i + 1];

  std::vector<AstStatement> kept;
  kept.reserve(statements.size());
  std::size_t previous = kNone;
  for (std::size_t i = 0; i < statements.size(); ++i) {
    const AstStatement& s = statements[i];
    if (s.is_comment()) {
      trivia.push_back({anchor_of(i, previous, next[i + 1], identities), path, std::string(s.text()), s.span()});
      continue;
    }
    previous = i;
    if (!s.value().is_block()) {
      kept.push_back(s);
      continue;
    }
    // Records from inner blocks land in the same list, told apart by the longer path.
    auto inner = attach_trivia(s.value().items(), push_identity(path, *identities[i]), trivia);
    kept.push_back(with_block_statements(s, std::move(inner)));
  }
  return kept;
}

FileWithTrivia attach_file_trivia(const FileStatements& file) {
  FileWithTrivia out{file.path, {}, {}};
  out.statements = attach_trivia(file.statements, {}, out.trivia);
  return out;
}

// Puts back the comments of this block and of the blocks below it. `statements` must hold no
// comments on entry. The identities are taken once up front, and blocks are replaced in place, so
// the indexes stay right until the list is rebuilt at the end.
void restore_trivia(std::vector<AstStatement>& statements, const IdentityPath& path, TriviaGroups& groups) {
  const auto identities = sibling_identities(statements);
  for (std::size_t i = 0; i < statements.size(); ++i) {
    KELM_ASSERT(!statements[i].is_comment(), "attach_trivia removes comments before computing identities");
    KELM_ASSERT(identities[i].has_value(), "semantic statements have sibling identities");
  }
  for (std::size_t i = 0; i < statements.size(); ++i) {
    const AstStatement& s = statements[i];
    KELM_ASSERT(!s.is_comment(),
                "internal error: entered unreachable code: attach_trivia removes comments before traversal");
    if (!s.value().is_block()) continue;
    const IdentityPath child = push_identity(path, *identities[i]);
    // Blocks without records below them stay as they are.
    if (!groups_under(groups, child)) continue;
    std::vector<AstStatement> inner(s.value().items().begin(), s.value().items().end());
    restore_trivia(inner, child, groups);
    statements[i] = with_block_statements(s, std::move(inner));
  }

  const auto group = groups.find(path);
  if (group == groups.end()) return;
  // The records move into a local that outlives the pointers taken to them below.
  const std::vector<TriviaRecord> records = std::move(group->second);
  groups.erase(group);

  std::map<SiblingIdentity, std::size_t> position;
  for (std::size_t i = 0; i < statements.size(); ++i) position.emplace(*identities[i], i);
  std::vector<std::vector<const TriviaRecord*>> before(statements.size()), after(statements.size());
  std::vector<const TriviaRecord*> trailing;
  for (const TriviaRecord& r : records) {
    // A comment whose neighbour is gone, or that had none, is kept at the end of its block.
    const auto at = r.anchor.identity ? position.find(*r.anchor.identity) : position.end();
    if (at == position.end() || r.anchor.kind == TriviaAnchorKind::Unanchored)
      trailing.push_back(&r);
    else
      (r.anchor.kind == TriviaAnchorKind::Before ? before : after)[at->second].push_back(&r);
  }

  const auto comment = [](const TriviaRecord* r) { return AstStatement::comment(r->text, r->span); };
  std::vector<AstStatement> rebuilt;
  rebuilt.reserve(statements.size() + records.size());
  for (std::size_t i = 0; i < statements.size(); ++i) {
    for (const TriviaRecord* r : before[i]) rebuilt.push_back(comment(r));
    // Empties `statements` one by one, so nothing below may read it before `rebuilt` takes its
    // place.
    rebuilt.push_back(std::move(statements[i]));
    for (const TriviaRecord* r : after[i]) rebuilt.push_back(comment(r));
  }
  for (const TriviaRecord* r : trailing) rebuilt.push_back(comment(r));
  statements = std::move(rebuilt);
}

// A record whose parent path no longer leads to a block is not placed.
void restore_file_trivia(FileStatements& file, std::vector<TriviaRecord> records) {
  // `restore_trivia` asserts that it meets no comments, so those already in the file have to go
  // first.
  strip_comments(file.statements);
  TriviaGroups groups;
  // The map copies the path as its key before `push_back` moves the record, and appending keeps
  // the order within each parent.
  for (TriviaRecord& r : records) groups[r.parent_path].push_back(std::move(r));
  restore_trivia(file.statements, {}, groups);
}

}  // namespace kelm::merge::structured::trivia
