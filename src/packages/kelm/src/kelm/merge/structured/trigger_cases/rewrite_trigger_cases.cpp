/*
 * `rewrite_trigger_cases` collects the chains of the base and takes them one at a time, locating
 * each in the revisions before anything changes. `place` either pairs a revision's cases with the
 * base's or takes the statements between the same neighbours; each base case is then wrapped in
 * its key path and handed to the caller's merger. Once all cases have merged, `apply` writes one
 * result into every revision. Later chains are placed in revisions that earlier ones may have
 * changed, so ranges and cached texts do not outlive an `apply`. The base must stay alive and
 * unchanged throughout, because the chains view its statements.
 */
#include "kelm/merge/structured/trigger_cases/rewrite_trigger_cases.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <unordered_map>

#include "kelm/game/eu4/script/emit/emit.h"
#include "kelm/merge/structured/trigger_cases/block_script_context.h"

namespace kelm::merge::structured::trigger_cases {
namespace {

using game::eu4::script::parser::AstValue;
using kernel::tree::AstAdapterError;
using Statements = std::vector<AstStatement>;

// Statement texts, each rendered once. Entries are keyed by address: the cache of the base and the
// revision slots is dropped whenever a revision is rewritten, and copies made for one chain get a
// cache of their own that dies with them.
class RenderCache {
 public:
  // The returned reference survives later calls, since an `unordered_map` keeps its elements in
  // place when it grows. `same` and `unique_position` hold one text while rendering another and
  // depend on that; `clear` ends it.
  const std::string& text(const AstStatement& s) {
    auto [at, fresh] = texts_.try_emplace(&s);
    if (fresh) game::eu4::script::emit::write_statements(std::span(&s, 1), 0, at->second, "\t");
    return at->second;
  }
  bool same(std::span<const AstStatement> a, std::span<const AstStatement> b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (text(a[i]) != text(b[i])) return false;
    return true;
  }
  void clear() { texts_.clear(); }

 private:
  std::unordered_map<const AstStatement*, std::string> texts_;
};

// Finds the statement whose rendered text equals the anchor's, so source spans play no part in the
// comparison. A second match gives nothing, because it would be unclear which of the two marks the
// edge of a region.
std::optional<std::size_t> unique_position(RenderCache& cache, std::span<const AstStatement> statements,
                                           const AstStatement& anchor) {
  const std::string& wanted = cache.text(anchor);
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < statements.size(); ++i) {
    if (cache.text(statements[i]) != wanted) continue;
    if (found) return std::nullopt;
    found = i;
  }
  return found;
}

bool has_doubled_limit(std::span<const TriggerCase> cases) {
  return std::ranges::any_of(cases, [](const TriggerCase& c) { return c.limit_count > 1; });
}

// Where one revision holds the chain's content. The range counts items of that revision's own
// block, not of the base's, and is good until the revision is rewritten.
struct ChainPlacement {
  bool matched = false;  // a `MatchedChain`; else an `AnchoredRegion`
  std::size_t start = 0;
  std::size_t end = 0;
  std::vector<Statements> bodies;  // matched: one per case
  Statements statements;           // anchored: the region
};

// Replaces [start, end) of the block at `keys` (the first block assignment of each key).
bool replace_at_path(Statements& list, std::span<const std::string> keys, const ChainPlacement& at,
                     const Statements& replacement) {
  for (AstStatement& s : list) {
    // `keys` must not be empty. Taking the first block is enough because `place` has already found
    // the path with `find_block_at_path`, which demands that each key occurs once among its
    // siblings.
    if (!s.is_assignment() || s.key() != keys.front() || !s.value().is_block()) continue;
    const AstValue& value = s.value();
    // Works on a copy of the items, so a failure further down returns before this level's
    // statement is touched.
    Statements items(value.items().begin(), value.items().end());
    if (keys.size() > 1) {
      if (!replace_at_path(items, keys.subspan(1), at, replacement)) return false;
    } else {
      // Checked before the erase, as a range outside the block would make the iterator arithmetic
      // undefined. An empty range is fine and turns the replacement into a plain insertion.
      if (at.end > items.size() || at.start > at.end) return false;
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(at.start), items.begin() + static_cast<std::ptrdiff_t>(at.end));
      items.insert(items.begin() + static_cast<std::ptrdiff_t>(at.start), replacement.begin(), replacement.end());
    }
    // The new statement is built in full before it is assigned, since its key and spans are read
    // from the `s` it replaces.
    s = AstStatement::assignment(s.key(), s.key_span(), AstValue::block(std::move(items), value.span()), s.span());
    return true;
  }
  return false;
}

std::size_t count_key(std::span<const AstStatement> list, std::string_view key) {
  return static_cast<std::size_t>(
      std::ranges::count_if(list, [&](const AstStatement& s) { return s.is_assignment() && s.key() == key; }));
}

// Holds the revisions while chain after chain is rewritten. A slot in `owned_` stays empty until
// the first rewrite and from then on takes the place of the caller's file, so read through
// `revision` to see earlier results.
class TriggerCaseRewrite {
 public:
  TriggerCaseRewrite(const FileStatements& base, std::span<const FileStatements* const> revisions,
                     const CaseMerger& merge_case)
      : base_(base), merge_case_(merge_case), shared_(revisions.begin(), revisions.end()),
        owned_(revisions.size()) {}

  std::expected<void, AstAdapterError> rewrite_trigger_chain(const TriggerChain& chain);

  bool changed() const { return changed_; }

  // Moves the rewritten files out and copies the untouched ones, so call it once, at the end.
  std::vector<FileStatements> take_revisions() {
    std::vector<FileStatements> out;
    for (std::size_t i = 0; i < owned_.size(); ++i) out.push_back(owned_[i] ? std::move(*owned_[i]) : *shared_[i]);
    return out;
  }

 private:
  const FileStatements& revision(std::size_t i) const { return owned_[i] ? *owned_[i] : *shared_[i]; }

  std::optional<ChainPlacement> place(std::size_t r, const TriggerChain& chain,
                                      std::span<const CaseSignature> signatures);
  std::expected<void, AstAdapterError> apply(std::span<const ChainPlacement> placements,
                                             std::span<const std::string> key_path, const Statements& replacement);

  const FileStatements& base_;
  const CaseMerger& merge_case_;
  std::vector<const FileStatements*> shared_;
  std::vector<std::optional<FileStatements>> owned_;
  RenderCache render_;  // the base and the revision slots
  bool changed_ = false;
};

// Locates the chain in revision `r`, first by its case signatures and otherwise by its neighbours
// in the base. For a base block `a`, `if`, `else`, `b` and a revision block `a`, `or`, `b`, no
// chain matches; `a` sits at 0 and `b` at 2, so the region is [1, 2) and holds `or`. No placement
// means that the whole chain is skipped for all revisions.
std::optional<ChainPlacement> TriggerCaseRewrite::place(std::size_t r, const TriggerChain& chain,
                                                        std::span<const CaseSignature> signatures) {
  const auto found = find_block_at_path(revision(r).statements, chain.key_path);
  if (!found) return std::nullopt;
  const std::span<const AstStatement> theirs = *found;
  if (auto like = find_chain_like(theirs, signatures)) {
    // One case with two limits would lose all but the first when rebuilt; leave the chain to the tree merge.
    if (has_doubled_limit(like->cases)) return std::nullopt;
    ChainPlacement p{.matched = true, .start = like->start, .end = like->end};
    for (TriggerCase& c : like->cases) p.bodies.push_back(std::move(c.body));
    return p;
  }
  const std::span<const AstStatement> block = chain.block;
  const std::size_t start = chain.start;
  const std::size_t end = chain.end;
  // Comments are passed over on both sides, so the anchors are the nearest real statements and an
  // edited comment does not spoil the match.
  auto previous = start;
  while (previous > 0 && block[previous - 1].is_comment()) --previous;
  auto next = end;
  while (next < block.size() && block[next].is_comment()) ++next;
  // Without a neighbour on one side, the region runs to that end of the revision's block.
  ChainPlacement p{.start = 0, .end = theirs.size()};
  if (previous > 0) {
    const auto at = unique_position(render_, theirs, block[previous - 1]);
    if (!at) return std::nullopt;
    p.start = *at + 1;
  }
  if (next < block.size()) {
    const auto at = unique_position(render_, theirs, block[next]);
    if (!at) return std::nullopt;
    p.end = *at;
  }
  // The revision has the two neighbours in the opposite order, so nothing lies between them. Equal
  // bounds are accepted: the revision removed the chain and its region is empty.
  if (p.end < p.start) return std::nullopt;
  p.statements.assign(theirs.begin() + static_cast<std::ptrdiff_t>(p.start),
                      theirs.begin() + static_cast<std::ptrdiff_t>(p.end));
  return p;
}

// Some revision restructured the chain and some other kept it with a changed case body.
bool worth_rewriting(RenderCache& copies, std::span<const ChainPlacement> placements,
                     std::span<const TriggerCase> cases) {
  // When all revisions kept the chain, their case edits line up already and the tree merge can
  // take them as they are.
  if (std::ranges::all_of(placements, &ChainPlacement::matched)) return false;
  for (const ChainPlacement& p : placements) {
    if (!p.matched) continue;
    // A matched placement has one body per base case, since `find_chain_like` requires equal
    // counts; that makes the shared index valid.
    for (std::size_t i = 0; i < cases.size(); ++i)
      if (!copies.same(p.bodies[i], cases[i].body)) return true;
  }
  return false;
}

// Merges one chain case by case. Say the base has bodies x and y, one revision changes x to x2,
// and another puts z in place of the chain: the first case merges x with x2 and z, the second
// merges y with y and z. Each early `return {}` comes before `apply`, so a skipped chain leaves
// the revisions untouched and the run goes on with the next one.
std::expected<void, AstAdapterError> TriggerCaseRewrite::rewrite_trigger_chain(const TriggerChain& chain) {
  const std::span<const std::string> key_path = chain.key_path;
  const std::vector<TriggerCase> cases = chain_cases(chain.block.subspan(chain.start, chain.end - chain.start));
  // A case keeps just its first `limit`, so a chain with a doubled one could not be rebuilt in
  // full.
  if (cases.empty() || has_doubled_limit(cases)) return {};
  const std::vector<CaseSignature> signatures = case_signatures(cases);

  std::vector<ChainPlacement> placements;
  for (std::size_t r = 0; r < shared_.size(); ++r) {
    auto p = place(r, chain, signatures);
    if (!p) return {};
    placements.push_back(std::move(*p));
  }
  // A separate cache for the copies made here. What it renders stays alive until the last
  // comparison, so no address can come to stand for another statement.
  RenderCache copies;
  if (!worth_rewriting(copies, placements, cases)) return {};

  std::vector<Statements> merged_bodies;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const FileStatements base_case = wrap_in_key_path(base_.path, key_path, cases[i].body);
    std::vector<FileStatements> inputs;
    // A revision without the matching chain offers its whole region to every case, as what it now
    // holds whichever case applies.
    for (const ChainPlacement& p : placements)
      inputs.push_back(wrap_in_key_path(base_.path, key_path, p.matched ? p.bodies[i] : p.statements));
    auto merged = merge_case_(base_case, inputs);
    if (!merged) return std::unexpected(std::move(merged.error()));
    if (!*merged) return {};
    // The merged file is still wrapped in the key path, so the body is unwrapped again. If the
    // path no longer leads to exactly one block, the chain is left alone.
    const auto body = find_block_at_path((*merged)->statements, key_path);
    if (!body) return {};
    merged_bodies.emplace_back(body->begin(), body->end());
  }

  // Equal bodies make the conditions pointless, because a complete chain ends in `else`: the body
  // then replaces the chain without any `if` around it. Otherwise each case is rebuilt with the
  // base's keyword and `limit`.
  bool all_equal = true;
  for (std::size_t i = 1; all_equal && i < merged_bodies.size(); ++i)
    all_equal = copies.same(merged_bodies[i - 1], merged_bodies[i]);
  Statements replacement;
  if (all_equal) {
    replacement = std::move(merged_bodies.front());
  } else {
    for (std::size_t i = 0; i < cases.size(); ++i)
      replacement.push_back(build_case_statement(cases[i], std::move(merged_bodies[i])));
  }
  return apply(placements, key_path, replacement);
}

std::expected<void, AstAdapterError> TriggerCaseRewrite::apply(std::span<const ChainPlacement> placements,
                                                               std::span<const std::string> key_path,
                                                               const Statements& replacement) {
  // Replacing statements frees the old ones, and their addresses could be reused by new
  // statements, which would then be given stale texts.
  render_.clear();
  for (std::size_t r = 0; r < placements.size(); ++r) {
    if (!owned_[r]) owned_[r] = *shared_[r];
    if (!replace_at_path(owned_[r]->statements, key_path, placements[r], replacement))
      return std::unexpected(AstAdapterError::invalid_tree("the block was found before the rewrite"));
  }
  changed_ = true;
  return {};
}

}  // namespace

std::expected<std::optional<std::vector<FileStatements>>, AstAdapterError> rewrite_trigger_cases(
    const FileStatements& base, std::span<const FileStatements* const> revisions, const CaseMerger& merge_case) {
  TriggerCaseRewrite rewrite(base, revisions, merge_case);
  // The first error ends the run and the rewrites made so far are discarded with `rewrite`.
  for (const TriggerChain& chain : trigger_chains(base))
    if (auto done = rewrite.rewrite_trigger_chain(chain); !done) return std::unexpected(std::move(done.error()));
  if (!rewrite.changed()) return std::nullopt;
  return rewrite.take_revisions();
}

namespace {

// Walks the blocks depth first and lists a block's own chains before those nested in it. An outer
// chain is thus rewritten first; if that removes the path of an inner one, `place` does not find
// it and the inner chain is skipped.
void collect_trigger_chains(std::span<const AstStatement> list, std::vector<std::string>& key_path,
                            ScriptContext parent, BlockKindMemo& kinds, std::vector<TriggerChain>& out) {
  std::map<std::string_view, std::size_t> key_counts;
  for (const AstStatement& s : list)
    if (s.is_assignment()) ++key_counts[s.key()];
  for (const AstStatement& s : list) {
    // A key path names a block by keys alone, so a repeated key would be ambiguous. Plain
    // assignments count as well, the same way `find_block_at_path` counts them.
    if (!s.is_assignment() || !s.value().is_block() || key_counts[s.key()] != 1) continue;
    key_path.emplace_back(s.key());
    const ScriptContext context = block_script_context(parent, s.key(), kinds.kind(key_path));
    const auto items = s.value().items();
    if (context == ScriptContext::Trigger)
      for (const auto& [start, end] : find_if_else_chains(items)) out.push_back({key_path, items, start, end});
    collect_trigger_chains(items, key_path, context, kinds, out);
    key_path.pop_back();
  }
}

}  // namespace

// The chains hold spans into `file`, which has to outlive them. The top level has no context yet,
// and chains standing directly there are not collected.
std::vector<TriggerChain> trigger_chains(const FileStatements& file) {
  std::vector<TriggerChain> out;
  std::vector<std::string> key_path;
  BlockKindMemo kinds(file.path);
  collect_trigger_chains(file.statements, key_path, ScriptContext::Undetermined, kinds, out);
  return out;
}

std::vector<TriggerCase> chain_cases(std::span<const AstStatement> chain) {
  std::vector<TriggerCase> cases;
  for (const AstStatement& s : chain)
    if (auto c = trigger_case_from_statement(s)) cases.push_back(std::move(*c));
  return cases;
}

// A case without a `limit` gets an empty optional, which differs from every rendered text, so an
// `else` cannot pair with a case that has a condition.
std::vector<CaseSignature> case_signatures(std::span<const TriggerCase> cases) {
  std::vector<CaseSignature> out;
  for (const TriggerCase& c : cases)
    out.push_back({c.keyword, c.limit ? render_statements(std::span(&*c.limit, 1)) : std::nullopt});
  return out;
}

// Compares keyword and `limit` but not the bodies, so a chain with edited cases still matches,
// while an added, removed or reordered case normally breaks the match.
std::optional<ChainLike> find_chain_like(std::span<const AstStatement> block, std::span<const CaseSignature> signatures) {
  for (const auto& [s, e] : find_if_else_chains(block)) {
    std::vector<TriggerCase> cases = chain_cases(block.subspan(s, e - s));
    if (cases.size() != signatures.size()) continue;
    bool same = true;
    for (std::size_t i = 0; same && i < cases.size(); ++i)
      same = cases[i].keyword == signatures[i].keyword &&
             (cases[i].limit ? render_statements(std::span(&*cases[i].limit, 1)) : std::nullopt) == signatures[i].limit;
    if (same) return ChainLike{s, e, std::move(cases)};
  }
  return std::nullopt;
}

// Scans left to right. For `if`, comment, `else_if`, `else`, x it skips the comment, moves `last`
// to 2, finds `else` at 3 and records [0, 4). An `if` that never reaches an `else` records
// nothing.
std::vector<std::pair<std::size_t, std::size_t>> find_if_else_chains(std::span<const AstStatement> statements) {
  std::vector<std::pair<std::size_t, std::size_t>> chains;
  const auto keyed = [&](std::size_t i, std::string_view key) {
    return i < statements.size() && statements[i].is_assignment() && statements[i].key() == key;
  };
  std::size_t i = 0;
  while (i < statements.size()) {
    if (!keyed(i, "if")) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    std::size_t last = i;
    for (;;) {
      std::size_t next = last + 1;
      while (next < statements.size() && statements[next].is_comment()) ++next;
      if (keyed(next, "else_if")) {
        last = next;
        continue;
      }
      if (keyed(next, "else")) chains.emplace_back(start, next + 1), last = next;
      break;
    }
    // Resumes behind the last statement used, so ranges do not overlap. In `if`, `if`, `else` the
    // first `if` is given up and the second yields [1, 3).
    i = last + 1;
  }
  return chains;
}

// Descends one key per call and returns a view of the innermost items, valid as long as the
// statements are. An empty path, a missing or repeated key, or a key without a block gives
// nothing.
std::optional<std::span<const AstStatement>> find_block_at_path(std::span<const AstStatement> statements,
                                                                std::span<const std::string> key_path) {
  if (key_path.empty() || count_key(statements, key_path.front()) != 1) return std::nullopt;
  for (const AstStatement& s : statements) {
    if (!s.is_assignment() || s.key() != key_path.front() || !s.value().is_block()) continue;
    if (key_path.size() == 1) return s.value().items();
    return find_block_at_path(s.value().items(), key_path.subspan(1));
  }
  return std::nullopt;
}

std::optional<std::size_t> find_unique_statement(std::span<const AstStatement> statements, const AstStatement& anchor) {
  RenderCache cache;
  return unique_position(cache, statements, anchor);
}

std::optional<std::string> render_statements(std::span<const AstStatement> statements) {
  std::string out;
  game::eu4::script::emit::write_statements(statements, 0, out, "\t");
  return out;
}

// Splits a block into its `limit` and the rest; comments go into the body with the other children.
// `limit_count` goes on counting past the first, which is how callers notice a case that cannot be
// rebuilt.
std::optional<TriggerCase> trigger_case_from_statement(const AstStatement& statement) {
  if (!statement.is_assignment() || !statement.value().is_block()) return std::nullopt;
  TriggerCase c{.keyword = std::string(statement.key())};
  for (const AstStatement& child : statement.value().items()) {
    if (child.is_assignment() && child.key() == "limit") {
      if (!c.limit) c.limit = child;
      ++c.limit_count;
    } else {
      c.body.push_back(child);
    }
  }
  return c;
}

// Wraps from the innermost key outwards: keys a, b around S give first b = { S }, then a = { b = {
// S } }. Base and inputs of a merge get the same wrapping, so their bodies meet at the same path.
FileStatements wrap_in_key_path(std::string path, std::span<const std::string> key_path, Statements statements) {
  for (auto key = key_path.rbegin(); key != key_path.rend(); ++key) {
    AstStatement wrapped = AstStatement::assignment(*key, {}, AstValue::block(std::move(statements), {}), {});
    statements.clear();
    statements.push_back(std::move(wrapped));
  }
  return FileStatements{std::move(path), std::move(statements)};
}

// Puts the `limit` in front whatever its former position, and gives the new statement empty spans
// because it has no place in a source text.
AstStatement build_case_statement(const TriggerCase& trigger_case, Statements merged_body) {
  Statements items;
  if (trigger_case.limit) items.push_back(*trigger_case.limit);
  std::ranges::move(merged_body, std::back_inserter(items));
  return AstStatement::assignment(trigger_case.keyword, {}, AstValue::block(std::move(items), {}), {});
}

}  // namespace kelm::merge::structured::trigger_cases
