#pragma once
// Case expansion: the collected cases this run executes, numbered, each with its fixtures in the
// order they must run, and every case that will not run with the reason.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kelm_test/collect/collection.h"
#include "kelm_test/diagnostic/diagnostic.h"
#include "kelm_test/model/names.h"
#include "kelm_test/model/node_id.h"
#include "kelm_test/model/test_case.h"
#include "kelm_test/select/selector.h"
#include "kelm_annotation/source/source_span.h"

namespace kelm_test::plan {

// How cases marked ignore are treated: left out (the default), run too, or run alone.
enum class IgnoredMode : std::uint8_t { exclude, include, only };

struct ExpandOptions {
  select::Selector selector;
  std::uint64_t case_budget = 200;
  IgnoredMode ignored = IgnoredMode::exclude;
};

struct NotRunReason {
  enum class Kind : std::uint8_t { deselected, skipped, ignored };
  Kind kind = Kind::deselected;
  std::optional<std::string> message;  // the mark's reason, for skipped and ignored

  friend bool operator==(const NotRunReason&, const NotRunReason&) = default;
};

struct NotRun {
  model::NodeId node;
  kelm_annotation::source::SourceSpan origin;
  NotRunReason reason;
};

struct ExpandedCase {
  model::TestCase case_;
  std::vector<collect::Fixture> fixtures;  // in execution order, each once
  std::uint64_t index = 0;                 // dense, in the order of acceptance
};

struct Expansion {
  std::vector<ExpandedCase> cases;
  std::vector<NotRun> not_run;  // in collection order
  std::vector<collect::EventDefinition> events;
  std::vector<collect::HelperFile> helper_files;
};

// Every fixture problem of every fixture and case, then the budget, before it gives up: the
// diagnostics when there is any, the expansion otherwise.
std::expected<Expansion, std::vector<diagnostic::Diagnostic>> expand(const collect::Collection& collection,
                                                                      const ExpandOptions& options);

using FixtureMap = std::map<std::string, const collect::Fixture*>;

// The fixtures `uses` needs, dependencies first, each once; or the first unknown name or cycle,
// blamed on `span`. `stack` holds the fixture being checked, if any.
std::expected<std::vector<collect::Fixture>, diagnostic::Diagnostic> resolve_fixtures(
    std::span<const model::FixtureName> uses, const FixtureMap& fixtures, std::vector<std::string> stack,
    const kelm_annotation::source::SourceSpan& span);

}  // namespace kelm_test::plan
