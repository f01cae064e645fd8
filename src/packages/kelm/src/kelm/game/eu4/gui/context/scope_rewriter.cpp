/*
 * Rewrites an action's statements for a new scope binding, in two modes. rewrite passes keys and
 * values through the token rules with root_; rebind_root turns ROOT into THIS or PREV by scope
 * depth and FROM into ROOT, and fails as a whole where neither word reaches. Both ask inlined_body
 * about each assignment and replace a scripted call by its body only when that body holds
 * something to rebind and fits the budget. Expansions and the answers about them are cached for
 * the rewriter's lifetime, while inlined_ restarts with each public rewrite.
 */
#include "kelm/game/eu4/gui/context/scope_rewriter.h"

#include <algorithm>

#include "kelm/game/eu4/cwt/scope_keys.h"
#include "kelm/game/eu4/gui/context/scope_openers.h"
#include "kelm/game/eu4/gui/context/scope_tokens.h"
#include "kelm/util/ascii.h"

namespace kelm::game::eu4::gui::context {
namespace {

using script::parser::AstStatement;
using script::parser::AstValue;
using script::parser::ScalarValue;
using script::parser::SpanRange;

// Counts nested statements as well as their blocks: `a = { b = 1 c = 2 }` is 3. A comment counts
// as one.
std::size_t rewriter_statement_count(std::span<const AstStatement> statements) {
  std::size_t count = statements.size();
  for (const AstStatement& statement : statements)
    if (!statement.is_comment() && statement.value().is_block()) count += rewriter_statement_count(statement.value().items());
  return count;
}

bool is_negated_call(const AstStatement& call) {
  return call.value().is_scalar() && call.value().scalar().as_text() == "no";
}

void splice_rewritten(Statements& out, Statements&& inner) {
  out.insert(out.end(), std::make_move_iterator(inner.begin()), std::make_move_iterator(inner.end()));
}

// Whether a block under this key is run in a scope of its own.
bool opens_rebinding_scope(std::string_view key) {
  // These words match in any case; the event_target prefix is compared as written.
  for (std::string_view word : {"ROOT", "FROM", "THIS", "PREV"})
    if (util::ascii_iequal(key, word)) return true;
  return key.starts_with("event_target:") || enters_derived_scope(key) || cwt::is_country_tag(key) ||
         cwt::is_province_id_key(key);
}

// ROOT -> THIS or PREV by scope depth (none from depth 2), FROM -> ROOT.
std::optional<std::string> root_rebound_token(std::string_view token, std::size_t scope_depth) {
  if (util::ascii_iequal(token, "ROOT")) {
    if (scope_depth == 0) return std::string("THIS");
    if (scope_depth == 1) return std::string("PREV");
    // From depth 2 on, the root lies beyond PREV, so no word can name it and the whole rebinding
    // fails.
    return std::nullopt;
  }
  if (util::ascii_iequal(token, "FROM")) return std::string("ROOT");
  return std::string(token);
}

}  // namespace

ScopeRewriter::ScopeRewriter(const ScriptedDefinitions& definitions, std::vector<std::string> targets,
                             std::optional<std::string> root, TooltipCallback tooltip)
    : definitions_(definitions), targets_(std::move(targets)), root_(std::move(root)), tooltip_(std::move(tooltip)) {}

// Null means too deep or not expandable. Failures are cached as null too, so a key that is no
// scripted call is tried once per gate and argument list. The result lives on the heap behind a
// unique_ptr, so it stays valid while recursion adds entries to the cache.
const ScopeRewriter::Expansion* ScopeRewriter::expansion(GateKind gate, const AstStatement& call, std::size_t depth) {
  // Tested ahead of the cache, whose key has no depth, so a body cached near the top is still
  // refused past the limit.
  if (depth > kMaxExpansionDepth) return nullptr;
  CallKey key{gate, std::string(call.key()), call_arguments(call.value())};
  auto known = expansions_.find(key);
  if (known == expansions_.end()) {
    std::unique_ptr<Expansion> made;
    if (auto body = expand_call(definitions_, gate, call.key(), call.value(), depth)) {
      // Counted before the body is moved into the Expansion.
      const std::size_t count = rewriter_statement_count(*body);
      made = std::make_unique<Expansion>(Expansion{std::move(*body), count});
    }
    known = expansions_.emplace(std::move(key), std::move(made)).first;
  }
  return known->second.get();
}

// Looks at the key, then at the expanded body if the statement is a call, and otherwise at the
// value. A call's arguments are not tested by themselves, since they matter through the
// substituted body. Recursive definitions end at the depth limit, where expansion returns null.
bool ScopeRewriter::needs_rebinding(GateKind gate, std::size_t depth, const AstStatement& statement) {
  if (!statement.is_assignment()) return false;
  if (token_needs_rebinding(root_, statement.key())) return true;
  if (const Expansion* body = expansion(gate, statement, depth + 1)) {
    // The depth belongs in the key because the limit can cut the search short, giving one call
    // different answers at different depths. Without this memo, definitions that each call the
    // next twice would double the search per link.
    const auto memo_key = std::make_tuple(gate, std::string(statement.key()), call_arguments(statement.value()), depth);
    if (const auto known = call_needs_.find(memo_key); known != call_needs_.end()) return known->second;
    const bool needs = std::ranges::any_of(body->body, [&](const AstStatement& inner) {
      return needs_rebinding(gate, depth + 1, inner);
    });
    call_needs_.emplace(memo_key, needs);
    return needs;
  }
  const AstValue& value = statement.value();
  // depth counts calls, not nested blocks, so it does not grow here.
  if (value.is_block())
    return std::ranges::any_of(value.items(), [&](const AstStatement& inner) { return needs_rebinding(gate, depth, inner); });
  return token_needs_rebinding(root_, value.scalar().as_text());
}

bool statement_needs_rebinding(ScopeRewriter& rewriter, GateKind gate, std::size_t expansion_depth,
                               const AstStatement& statement) {
  return rewriter.needs_rebinding(gate, expansion_depth, statement);
}

const ScopeRewriter::Expansion* ScopeRewriter::inlined_body(GateKind gate, const AstStatement& call, std::size_t depth) {
  if (!call.is_assignment()) return nullptr;
  const Expansion* body = expansion(gate, call, depth);
  if (body == nullptr) return nullptr;
  if (!std::ranges::any_of(body->body, [&](const AstStatement& inner) { return needs_rebinding(gate, depth, inner); }))
    return nullptr;
  // A refused body is not charged, so a smaller one may still fit later: with 10 statements left,
  // a body of 12 is refused and one of 8 accepted. The refused call stays in the output as a call.
  if (inlined_ + body->statements > kInlineStatementBudget) return nullptr;
  inlined_ += body->statements;
  return body;
}

Statements ScopeRewriter::rewrite(GateKind gate, std::span<const AstStatement> statements, std::size_t expansion_depth) {
  // The budget is per top-level rewrite, so the recursion goes through rewrite_into, which must
  // not reset it.
  inlined_ = 0;
  Statements out;
  rewrite_into(out, gate, statements, expansion_depth);
  return out;
}

void ScopeRewriter::rewrite_into(Statements& out, GateKind gate, std::span<const AstStatement> statements,
                                 std::size_t depth) {
  for (const AstStatement& statement : statements) {
    if (!statement.is_assignment()) {
      out.push_back(statement);
      continue;
    }
    const Expansion* body = inlined_body(gate, statement, depth);
    if (body == nullptr) {
      out.push_back(rewrite_assignment(gate, statement, depth));
      continue;
    }
    Statements inner;
    // The cached body still holds the definition's own tokens, so it is rewritten in turn, one
    // call deeper.
    rewrite_into(inner, gate, body->body, depth + 1);
    // A call set to `no` becomes a NOT around its body: `my_check = no` with body `x = 1` gives
    // `NOT = { x = 1 }`. Other calls are replaced in place by the body's statements.
    if (is_negated_call(statement))
      out.push_back(AstStatement::assignment("NOT", SpanRange{}, AstValue::block(std::move(inner), SpanRange{}), SpanRange{}));
    else
      splice_rewritten(out, std::move(inner));
  }
}

AstStatement ScopeRewriter::rewrite_assignment(GateKind gate, const AstStatement& statement, std::size_t depth) {
  const AstValue& value = statement.value();
  // Starts as a copy, so scalars that are neither strings nor identifiers pass through unchanged.
  AstValue rewritten = value;
  if (value.is_block()) {
    Statements inner;
    rewrite_into(inner, gate, value.items(), depth);
    rewritten = AstValue::block(std::move(inner), value.span());
  } else if (value.scalar().is_string()) {
    rewritten = AstValue::scalar(ScalarValue::string(rebind_text(root_, value.scalar().text())), value.span());
  } else if (value.scalar().is_identifier()) {
    const std::string_view text = value.scalar().text();
    std::string written;
    // An identifier under these keys is not rebound as a scope token: the callback, when set,
    // supplies the replacement, and otherwise it is kept.
    if (statement.key() == "tooltip" || statement.key() == "custom_tooltip")
      written = tooltip_ ? tooltip_(text, root_, targets_) : std::string(text);
    else
      written = rebind_token(root_, text);
    rewritten = AstValue::scalar(ScalarValue::identifier(written), value.span());
  }
  return AstStatement::assignment(rebind_token(root_, statement.key()), statement.key_span(), std::move(rewritten),
                                  statement.span());
}

// scope_depth is the number of scopes entered below the one ROOT stands for, and expansion_depth
// the number of calls. On failure the partial output is dropped.
std::optional<Statements> ScopeRewriter::rebind_root(GateKind gate, std::span<const AstStatement> statements,
                                                     std::size_t scope_depth, std::size_t expansion_depth) {
  inlined_ = 0;
  Statements out;
  if (!rebind_root_into(out, gate, statements, scope_depth, expansion_depth)) return std::nullopt;
  return out;
}

bool ScopeRewriter::rebind_root_into(Statements& out, GateKind gate, std::span<const AstStatement> statements,
                                     std::size_t scope_depth, std::size_t depth) {
  for (const AstStatement& statement : statements) {
    if (!statement.is_assignment()) {
      out.push_back(statement);
      continue;
    }
    if (const Expansion* body = inlined_body(gate, statement, depth)) {
      Statements inner;
      // Inlining enters no scope, so scope_depth stays while the call depth grows.
      if (!rebind_root_into(inner, gate, body->body, scope_depth, depth + 1)) return false;
      if (is_negated_call(statement))
        out.push_back(AstStatement::assignment("NOT", statement.key_span(),
                                               AstValue::block(std::move(inner), statement.value().span()),
                                               statement.span()));
      else
        splice_rewritten(out, std::move(inner));
      continue;
    }
    // At depth 0 the root is already the current scope, so the block dissolves and its statements
    // join the surrounding list, still at depth 0.
    if (scope_depth == 0 && util::ascii_iequal(statement.key(), "ROOT") && statement.value().is_block()) {
      if (!rebind_root_into(out, gate, statement.value().items(), 0, depth)) return false;
      continue;
    }
    auto rebound = rebind_root_assignment(gate, statement, scope_depth, depth);
    if (!rebound) return false;
    out.push_back(std::move(*rebound));
  }
  return true;
}

std::optional<AstStatement> ScopeRewriter::rebind_root_assignment(GateKind gate, const AstStatement& statement,
                                                                  std::size_t scope_depth, std::size_t depth) {
  const auto key = root_rebound_token(statement.key(), scope_depth);
  if (!key) return std::nullopt;
  const AstValue& value = statement.value();
  AstValue rebound = value;
  if (value.is_block()) {
    // Judged by the original key. From depth 0, `every_country = { who = ROOT }` becomes
    // `every_country = { who = PREV }`, while a ROOT inside a further random_province would be at
    // depth 2 and fail.
    const std::size_t inner_depth = opens_rebinding_scope(statement.key()) ? scope_depth + 1 : scope_depth;
    Statements inner;
    if (!rebind_root_into(inner, gate, value.items(), inner_depth, depth)) return std::nullopt;
    rebound = AstValue::block(std::move(inner), value.span());
  } else if (value.scalar().is_identifier()) {
    const auto text = root_rebound_token(value.scalar().text(), scope_depth);
    if (!text) return std::nullopt;
    rebound = AstValue::scalar(ScalarValue::identifier(*text), value.span());
  }
  return AstStatement::assignment(*key, statement.key_span(), std::move(rebound), statement.span());
}

}  // namespace kelm::game::eu4::gui::context
