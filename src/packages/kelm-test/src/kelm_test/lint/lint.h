#pragma once
// Lint of the cases about to run: the start country, the events they fire and the top-level keys
// of their script blocks, and a static analysis of what each case's script can reach, which
// session grouping reads.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "kelm_test/diagnostic/diagnostic.h"
#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm_test/plan/expand.h"
#include "kelm_annotation/source/source_span.h"

namespace kelm_test::lint {

// Names lint knows outside the tests; an absent set is not checked against.
struct LintContext {
  std::optional<std::set<std::string>> known_tags;
  std::optional<std::set<std::string>> known_events;
  std::optional<std::set<std::string>> effect_names;
  std::optional<std::set<std::string>> trigger_names;
};

struct StaticAnalysis {
  std::optional<std::string> unknown_effect;  // the first reason the case's reach is unknown
  std::set<std::string> countries;            // always holds the start tag
  bool global_state = false;                  // sets, clears or tests a global flag

  friend bool operator==(const StaticAnalysis&, const StaticAnalysis&) = default;
};

struct LintOutcome {
  std::vector<diagnostic::Diagnostic> diagnostics;
  std::map<std::uint64_t, StaticAnalysis> analyses;  // by case index, one per case
};

enum class BlockKind : std::uint8_t { effect, condition };

// Every case in expansion order; never fails.
LintOutcome lint(const plan::Expansion& expansion, const LintContext& context);

// A top-level key that belongs only to the other kind of block, reported on the whole block's
// span; nothing unless both name sets are known.
void check_block_keys(std::span<const kelm::game::eu4::script::parser::AstStatement> statements,
                      const kelm_annotation::source::SourceSpan& span, const LintContext& context, BlockKind kind,
                      std::vector<diagnostic::Diagnostic>& diagnostics);

// Records the countries the statements name, global flags, and the first block lint cannot see
// into, descending through logic and wrapper blocks and country scopes.
void scan_scope_reach(std::span<const kelm::game::eu4::script::parser::AstStatement> statements,
                      StaticAnalysis& analysis);

// The built-in effect and trigger names, each with the scope changers, iterators and special
// blocks; no tags and no events.
LintContext build_lint_context();

}  // namespace kelm_test::lint
