#pragma once
// Trigger conditions as logic: a guard is a disjunction of conjunctions of literals, each literal
// an atom (one opaque trigger statement at a key path) or its negation. Chains compare branch
// conditions and rewrite `limit` blocks through guards; the trigger-predicate simplification
// reads whole `OR` blocks into them.
//
// Building blocks for readers of trigger lists:
//  - `intern_guard_atom` turns one opaque statement into a one-literal guard and records the
//    statement in the atom table, which the renderers read back;
//  - `guard_or`, `guard_and`, `guard_not` combine guards, each result simplified and held to
//    `kMaxDisjuncts` conjunctions (past it the unprovable-structure error `guard_limit_error`);
//  - `render_guard` writes a guard back as one statement per alternative.
// A guard's texts are canonical: two guards that are equal as sets print the same `guard_text`.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/merge/kernel/tree/ast_adapter_error.h"

namespace kelm::merge::structured::control_flow {

using kernel::tree::AstAdapterError;

// The largest number of conjunctions a guard may hold.
inline constexpr std::size_t kMaxDisjuncts = 256;

inline constexpr std::uint8_t kNegated = 0;
inline constexpr std::uint8_t kPositive = 1;

// Atom text to polarity. The empty conjunction is true. Conjunctions order by their
// (atom, polarity) pairs, a proper prefix first, so a negated literal orders before the positive
// literal of the same atom.
using GuardConjunction = std::map<std::string, std::uint8_t>;
// The empty guard is false; the guard holding only the empty conjunction is true.
using Guard = std::set<GuardConjunction>;
using GuardResult = std::expected<Guard, AstAdapterError>;

// The statement an atom stands for and the scope keys it stood under, outermost first.
struct GuardAtom {
  std::vector<std::string> path;
  game::eu4::script::parser::AstStatement statement;
};
// Atom text to atom; the first statement interned under a text stays.
using AtomTable = std::map<std::string, GuardAtom, std::less<>>;
using KeyPath = std::vector<std::string>;

inline Guard guard_false() { return {}; }
inline Guard guard_true() { return {GuardConjunction{}}; }

// "guard normalization exceeded 256 disjuncts".
AstAdapterError guard_limit_error();

// The guard {{atom: positive}} for the statement at the key path; the table gains the atom.
Guard intern_guard_atom(AtomTable& table, const KeyPath& path, const game::eu4::script::parser::AstStatement& statement);

// A statement list read as a conjunction (a `limit` block, the members of `AND`); comments skipped.
GuardResult normalize_guard(AtomTable& table, std::span<const game::eu4::script::parser::AstStatement> statements,
                            const KeyPath& path);
// One statement: `OR`, `AND`, `NOT`, `NOR`, `NAND` as logic (the last three only at the top of a
// guard, so a negation never moves inside a scope that may be missing), a scope block holding one
// condition looked through, anything else one atom.
GuardResult normalize_guard_statement(AtomTable& table, const game::eu4::script::parser::AstStatement& statement,
                                      const KeyPath& path);

GuardResult guard_or(const Guard& a, const Guard& b);
GuardResult guard_and(const Guard& a, const Guard& b);
GuardResult guard_not(const Guard& a);

// "a&!b|c": conjunctions in guard order joined by "|", literals in atom order joined by "&".
std::string guard_text(const Guard& guard);

// One statement per conjunction: `always = yes` for the empty one, a literal for one literal,
// `AND` over the literals otherwise; `always = no` for false.
std::expected<std::vector<game::eu4::script::parser::AstStatement>, AstAdapterError> render_guard(
    const AtomTable& table, const Guard& guard);
// The atom's statement inside its scope blocks, with a negation around the scopes.
std::expected<game::eu4::script::parser::AstStatement, AstAdapterError> render_guard_literal(const AtomTable& table,
                                                                                            std::string_view atom,
                                                                                            std::uint8_t polarity);

// Canonical one-line texts of syntax: "/key=scalar:text", "/item=block:[...]", "/comment=text".
std::string statement_signature(const game::eu4::script::parser::AstStatement& statement);
std::string value_signature(const game::eu4::script::parser::AstValue& value);
std::vector<std::string> statement_signatures(std::span<const game::eu4::script::parser::AstStatement> statements);

// Folds redundant conjunctions to a fixpoint; fails with the limit error past `kMaxDisjuncts`
// conjunctions, or when the folding would take more than `kSimplifyComparisonCap` pair checks.
inline constexpr std::uint64_t kSimplifyComparisonCap = std::uint64_t{1} << 22;
GuardResult simplify_guard(Guard guard);

}  // namespace kelm::merge::structured::control_flow
