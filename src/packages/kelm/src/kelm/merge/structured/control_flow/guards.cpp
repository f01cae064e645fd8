/*
 * Parses trigger statements into guards, combines them, and writes guards back as statements.
 * Normalization recurses over a block: logic keywords become `guard_or`, `guard_and` and
 * `guard_not` calls, and whatever it does not look into becomes an atom named by its signature
 * text. The caller's `AtomTable` is the shared state: normalizing fills it, and rendering needs
 * the same table, because a guard holds only atom texts and not the statements behind them. Errors
 * travel up unchanged through `std::expected`, so a failed step ends the whole normalization.
 */
#include "kelm/merge/structured/control_flow/guards.h"

#include <fmt/format.h>

#include <string>
#include <unordered_map>
#include <utility>

#include "kelm/game/eu4/script/parser/ast_view.h"

namespace kelm::merge::structured::control_flow {

namespace ast = kernel::tree::ast;
using ast::AstStatement;
using ast::AstValue;

namespace {

void append_value_signature(const AstValue& value, std::string& out);

// Comments are written into the signature too, so two blocks that differ only in a comment inside
// them get different texts and count as different atoms.
void append_statement_signature(const AstStatement& statement, std::string& out) {
  if (ast::is_comment(statement)) {
    out.append("/comment=").append(ast::comment_text(statement));
    return;
  }
  if (ast::is_item(statement))
    out.append("/item=");
  else
    out.append("/").append(ast::key(statement)).append("=");
  append_value_signature(ast::value(statement), out);
}

// Recurses with `append_statement_signature` and keeps the order of statements: `x = { a = 1 b = 2
// }` gives `/x=block:[/a=scalar:1,/b=scalar:2]`, and swapping the two gives another text. An empty
// block gives `block:[]`.
void append_value_signature(const AstValue& value, std::string& out) {
  if (!ast::is_block(value)) {
    out.append("scalar:").append(ast::scalar_as_text(value));
    return;
  }
  out.append("block:[");
  bool first = true;
  for (const AstStatement& s : ast::statements(value)) {
    if (!first) out.push_back(',');
    first = false;
    append_statement_signature(s, out);
  }
  out.push_back(']');
}

bool is_logic_block(const AstStatement& s, std::string_view key) { return ast::is_block_assignment(s, key); }

// The children of `OR`, read as alternatives.
GuardResult normalize_disjunction(AtomTable& table, std::span<const AstStatement> children, const KeyPath& path) {
  // False is the neutral element of "or", so an `OR` that is empty or holds only comments comes
  // out as false.
  Guard g = guard_false();
  for (const AstStatement& child : children) {
    if (ast::is_comment(child)) continue;
    auto h = normalize_guard_statement(table, child, path);
    if (!h) return h;
    auto joined = guard_or(g, *h);
    if (!joined) return joined;
    g = std::move(*joined);
  }
  return g;
}

// The one statement of a block that is not a comment, if it holds exactly one.
const AstStatement* single_condition(std::span<const AstStatement> statements) {
  const AstStatement* found = nullptr;
  for (const AstStatement& s : statements) {
    if (ast::is_comment(s)) continue;
    // A second condition makes the answer null, the same as for none; the caller then keeps the
    // whole block as one atom. The returned pointer refers into the caller's statements.
    if (found != nullptr) return nullptr;
    found = &s;
  }
  return found;
}

// Lets a normalization result go straight into `guard_not`: an error passes through, and only a
// real guard is negated.
GuardResult negated(GuardResult g) {
  if (!g) return g;
  return guard_not(*g);
}

AstStatement wrapped(std::string key, AstStatement inner) {
  std::vector<AstStatement> body;
  // Moved in by `push_back` because a braced initializer list would copy the statement with its
  // whole subtree.
  body.push_back(std::move(inner));
  return ast::make_assignment(std::move(key), ast::make_block(std::move(body)));
}

AstStatement always(bool flag) {
  return ast::make_assignment("always", ast::make_scalar(game::eu4::script::parser::ScalarValue::boolean(flag)));
}

}  // namespace

AstAdapterError guard_limit_error() {
  return AstAdapterError::unprovable_structure(fmt::format("guard normalization exceeded {} disjuncts", kMaxDisjuncts));
}

std::string statement_signature(const AstStatement& statement) {
  std::string out;
  append_statement_signature(statement, out);
  return out;
}

std::string value_signature(const AstValue& value) {
  std::string out;
  append_value_signature(value, out);
  return out;
}

std::vector<std::string> statement_signatures(std::span<const AstStatement> statements) {
  std::vector<std::string> out;
  out.reserve(statements.size());
  for (const AstStatement& s : statements) out.push_back(statement_signature(s));
  return out;
}

// With the path `owner` and the statement `a = yes` the atom is `owner/a=scalar:yes`; with an
// empty path it is `/a=scalar:yes`. The signature brings its own leading slash, so none is added
// after the last key. The scope is part of the text, which keeps the same condition in two scopes
// apart.
Guard intern_guard_atom(AtomTable& table, const KeyPath& path, const AstStatement& statement) {
  std::string atom;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i != 0) atom.push_back('/');
    atom.append(path[i]);
  }
  append_statement_signature(statement, atom);
  // The text is copied into the table here because the next line moves it into the guard. Looking
  // first avoids copying the statement for an atom already known.
  if (table.find(atom) == table.end()) table.emplace(atom, GuardAtom{path, statement});
  return Guard{GuardConjunction{{std::move(atom), kPositive}}};
}

GuardResult normalize_guard(AtomTable& table, std::span<const AstStatement> statements, const KeyPath& path) {
  // True is the neutral element of "and", so an empty list, or one of comments only, holds
  // unconditionally.
  Guard g = guard_true();
  for (const AstStatement& s : statements) {
    if (ast::is_comment(s)) continue;
    auto h = normalize_guard_statement(table, s, path);
    if (!h) return h;
    auto joined = guard_and(g, *h);
    if (!joined) return joined;
    g = std::move(*joined);
  }
  return g;
}

GuardResult normalize_guard_statement(AtomTable& table, const AstStatement& statement, const KeyPath& path) {
  if (!ast::is_assignment(statement) || !ast::is_block(ast::value(statement)))
    return intern_guard_atom(table, path, statement);
  const auto children = ast::statements(ast::value(statement));
  if (is_logic_block(statement, "OR")) return normalize_disjunction(table, children, path);
  if (is_logic_block(statement, "AND")) return normalize_guard(table, children, path);
  // Inside a scope a negation stays one atom: `owner = { NOT = { a = yes } }` is false where the
  // owner is missing, its negated atom `NOT = { owner = { a = yes } }` would be true.
  const bool top = path.empty();
  // `NOT` over several conditions negates their conjunction, exactly like `NAND`: `NOT = { a = yes
  // b = yes }` becomes "not a, or not b". `NOR` below negates the disjunction instead and requires
  // both to be false.
  if (is_logic_block(statement, "NOT") || is_logic_block(statement, "NAND")) {
    if (top) return negated(normalize_guard(table, children, path));
    return intern_guard_atom(table, path, statement);
  }
  if (is_logic_block(statement, "NOR")) {
    if (top) return negated(normalize_disjunction(table, children, path));
    return intern_guard_atom(table, path, statement);
  }
  // The scope key moves into the path and the inner statement is read on, so `owner = { OR = { a =
  // yes b = yes } }` becomes two alternatives, `owner/a=scalar:yes` and `owner/b=scalar:yes`. The
  // path is copied, so the caller's stays as it was for the next sibling. A scope with several
  // conditions directly inside is kept whole as one atom.
  if (const AstStatement* inner = single_condition(children)) {
    KeyPath scoped = path;
    scoped.emplace_back(ast::key(statement));
    return normalize_guard_statement(table, *inner, scoped);
  }
  return intern_guard_atom(table, path, statement);
}

GuardResult guard_or(const Guard& a, const Guard& b) {
  Guard r = a;
  r.insert(b.begin(), b.end());
  // The limit applies to the union before it is folded: 200 and 100 conjunctions with none in
  // common fail at 300, even if simplifying would have brought them below 256. Equal conjunctions
  // have already merged in the set.
  if (r.size() > kMaxDisjuncts) return std::unexpected(guard_limit_error());
  return simplify_guard(std::move(r));
}

// Multiplies out both guards, joining each conjunction of one with each of the other. For `a|b`
// and `!a`, the pair `a` with `!a` contradicts itself and is dropped, leaving `!a&b`. If either
// side is false there are no pairs and the result is false; a true side adds no literals.
GuardResult guard_and(const Guard& a, const Guard& b) {
  Guard r;
  for (const GuardConjunction& left : a) {
    for (const GuardConjunction& right : b) {
      GuardConjunction m = left;
      bool contradictory = false;
      for (const auto& [atom, polarity] : right) {
        const auto [at, inserted] = m.emplace(atom, polarity);
        // A failed `emplace` means the left side already names this atom. The same polarity is a
        // harmless repeat; the opposite one makes the conjunction impossible.
        if (!inserted && at->second != polarity) {
          contradictory = true;
          break;
        }
      }
      if (contradictory) continue;
      r.insert(std::move(m));
      // Checked while multiplying, so the set never grows beyond 257 entries, although two full
      // guards would make 65536 pairs.
      if (r.size() > kMaxDisjuncts) return std::unexpected(guard_limit_error());
    }
  }
  return simplify_guard(std::move(r));
}

namespace {

// A guard written with every length spelled out, so that no two guards share it.
std::string guard_identity(const Guard& guard) {
  std::string out;
  for (const GuardConjunction& c : guard) {
    // One positive literal with a 14-character atom is written as `1:`, then `14`, then `1` for
    // the polarity, then the atom.
    out.append(std::to_string(c.size())).push_back(':');
    for (const auto& [atom, polarity] : c)
      out.append(std::to_string(atom.size())).append(1, static_cast<char>('0' + polarity)).append(atom);
  }
  return out;
}

// Applies De Morgan's laws: each conjunction turns into a disjunction of its negated literals, and
// these are multiplied together. `a&b|c` gives `!a|!b` times `!c`, so `!a&!c|!b&!c`. False has no
// conjunctions and stays at the starting value true; the empty conjunction gives an empty `d`,
// which makes the product false.
GuardResult negate_guard(const Guard& a) {
  Guard r = guard_true();
  for (const GuardConjunction& c : a) {
    // The negated literals of one conjunction name distinct atoms, so none resolves with or
    // implies another: their disjunction is already folded, and only its size can fail.
    if (c.size() > kMaxDisjuncts) return std::unexpected(guard_limit_error());
    Guard d;
    // Literals come in atom order, which is also the order of the one-literal conjunctions in the
    // set, so the end is the right insertion hint. `1 - polarity` swaps `kNegated` and
    // `kPositive`.
    for (const auto& [atom, polarity] : c)
      d.insert(d.end(), GuardConjunction{{atom, static_cast<std::uint8_t>(1 - polarity)}});
    auto product = guard_and(r, d);
    if (!product) return product;
    r = std::move(*product);
  }
  return r;
}

// The negations this thread took last. A chain negates the same covered conditions for its
// effective guards and again for its `limit` blocks, and every revision of a file repeats most of
// its chains; negating multiplies out every conjunction, so each is worth taking once. Failures
// are not kept: taking them again gives the same error.
class NegationMemo {
 public:
  // The pointer stays valid until `keep` clears the map, so the result has to be copied before
  // anything else is kept.
  const Guard* find(const std::string& identity) const {
    const auto found = results_.find(identity);
    return found == results_.end() ? nullptr : &found->second;
  }
  void keep(std::string identity, const Guard& result) {
    // A full memo is emptied at once instead of tracking which entries are old; this costs only
    // repeated work, since results can be computed again.
    if (results_.size() >= kEntries) results_.clear();
    results_.emplace(std::move(identity), result);
  }

 private:
  static constexpr std::size_t kEntries = 4096;
  std::unordered_map<std::string, Guard> results_;
};

}  // namespace

GuardResult guard_not(const Guard& a) {
  // Small guards negate faster than their identity is looked up.
  if (a.size() < 2) return negate_guard(a);
  // One memo per thread needs no lock. Entries can serve different atom tables because negation
  // reads only atom texts and polarities.
  thread_local NegationMemo memo;
  std::string identity = guard_identity(a);
  if (const Guard* known = memo.find(identity)) return *known;
  auto result = negate_guard(a);
  if (result) memo.keep(std::move(identity), *result);
  return result;
}

// False and true both print as an empty string, the one having no conjunction and the other a
// single one without literals.
std::string guard_text(const Guard& guard) {
  std::string out;
  bool first_conjunction = true;
  for (const GuardConjunction& c : guard) {
    if (!first_conjunction) out.push_back('|');
    first_conjunction = false;
    bool first_literal = true;
    for (const auto& [atom, polarity] : c) {
      if (!first_literal) out.push_back('&');
      first_literal = false;
      if (polarity == kNegated) out.push_back('!');
      out.append(atom);
    }
  }
  return out;
}

std::expected<AstStatement, AstAdapterError> render_guard_literal(const AtomTable& table, std::string_view atom,
                                                                  std::uint8_t polarity) {
  const auto found = table.find(atom);
  if (found == table.end())
    return std::unexpected(AstAdapterError::unprovable_structure("normalized guard atom was lost"));
  AstStatement s = found->second.statement;
  const auto& path = found->second.path;
  // Goes from the innermost key outwards: the path `owner`, `capital` around `a = yes` gives
  // `owner = { capital = { a = yes } }`. `NOT` is added last, around all scopes, because
  // normalization negates an atom together with its scopes. The statement is a copy, so the table
  // can render the atom again.
  for (auto key = path.rbegin(); key != path.rend(); ++key) s = wrapped(*key, std::move(s));
  if (polarity == kNegated) s = wrapped("NOT", std::move(s));
  return s;
}

// The returned statements are alternatives, so a caller placing them in a trigger block, where
// statements are joined by "and", must put several of them under an `OR`.
std::expected<std::vector<AstStatement>, AstAdapterError> render_guard(const AtomTable& table, const Guard& guard) {
  std::vector<AstStatement> out;
  if (guard.empty()) {
    // False needs an explicit statement, since an empty statement list would be read back as true.
    out.push_back(always(false));
    return out;
  }
  for (const GuardConjunction& c : guard) {
    if (c.empty()) {
      out.push_back(always(true));
      continue;
    }
    std::vector<AstStatement> literals;
    for (const auto& [atom, polarity] : c) {
      auto literal = render_guard_literal(table, atom, polarity);
      if (!literal) return std::unexpected(std::move(literal).error());
      literals.push_back(std::move(*literal));
    }
    if (literals.size() == 1)
      out.push_back(std::move(literals[0]));
    else
      out.push_back(ast::make_assignment("AND", ast::make_block(std::move(literals))));
  }
  return out;
}

}  // namespace kelm::merge::structured::control_flow
