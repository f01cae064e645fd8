/*
 * Checks and parses each source, then hands its statements to the reader that fits its place in
 * the mod. The readers append to one shared Collection, so results and diagnostics follow the
 * order of the sources. A source that fails a check or does not parse adds diagnostics and nothing
 * else, and the next one is still read. Repeats are dropped only after the last source, because
 * two files may clash.
 */
#include "kelm_test/collect/collect.h"

#include <fmt/format.h>

#include <set>
#include <string>

#include "kelm_test/collect/annotation_cases.h"
#include "kelm_test/collect/tests_dir.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/model/game_path/game_path.h"
#include "kelm/util/assert.h"

namespace kelm_test::collect {
namespace {

using diagnostic::DiagnosticCode;
using kelm::game::eu4::script::parser::AstStatement;

// Statements that event_definition does not accept are passed over without a diagnostic. The
// `true` marks the events as coming from a helper file.
void collect_helper_file(const TestSource& source, std::span<const AstStatement> statements, Collection& collection) {
  for (const AstStatement& statement : statements)
    if (auto event = event_definition(source, statement, true)) collection.events.push_back(std::move(*event));
  // Listed even when it defines no event: the test mod ships it whole.
  collection.helper_files.push_back(HelperFile{source.path, source.text});
}

void collect_source(const TestSource& source, Collection& collection) {
  // The mod name belongs to no place in the text, so this diagnostic has no span.
  if (auto valid = model::validate_mod_name(source.mod_name); !valid) {
    collection.diagnostics.push_back(collection_error(DiagnosticCode::invalid_mod, std::nullopt, valid.error()));
    return;
  }
  if (!source.path.str().ends_with(".txt")) {
    collection.diagnostics.push_back(collection_error(
        DiagnosticCode::annotation, std::nullopt,
        fmt::format("{}: test sources must be EU4 .txt scripts", source.path.str())));
    return;
  }
  KELM_ASSERT(kelm::model::game_path::GamePath::parse(source.path.str()).has_value(),
              "a mod-relative path is a valid game path");
  // `file` owns the tree and the readers get only a view of it, so whatever goes into the
  // collection must not point into the tree.
  const auto [file, problems] = kelm::game::eu4::script::parser::parse_clausewitz_content(source.path.str(), source.text);
  // Even a problem the parser repaired voids the file: the game may read it otherwise.
  if (!problems.empty()) {
    for (const auto& problem : problems)
      collection.diagnostics.push_back(
          collection_error(DiagnosticCode::parse,
                           kelm_annotation::source::SourceSpan::from_parser(source.path, problem.span), problem.message));
    return;
  }
  // The helper branch must come before the last one: collect_tests_dir would report each
  // `country_event` as unexpected.
  if (!source.in_tests_dir)
    collect_annotation_cases(source, file.statements, collection);
  else if (source.path.is_below("tests/events"))
    collect_helper_file(source, file.statements, collection);
  else
    collect_tests_dir(source, file.statements, collection);
}

// Keeps the first of each key in order; every later one is dropped with the diagnostic
// `report` makes of it.
template <typename T, typename KeyOf, typename Report>
void drop_repeats(std::vector<T>& items, KeyOf key_of, Report report) {
  std::set<std::string> seen;
  std::vector<T> kept;
  kept.reserve(items.size());
  for (T& item : items) {
    // Taken before the item may be moved away. A dropped item is never moved, so `report` can
    // still read its span.
    std::string key = key_of(item);
    if (seen.insert(key).second)
      kept.push_back(std::move(item));
    else
      report(item, key);
  }
  items = std::move(kept);
}

}  // namespace

Collection collect(std::span<const TestSource> sources) {
  Collection collection;
  for (const TestSource& source : sources) collect_source(source, collection);
  // Three cases with one node id leave the first and give two diagnostics, each at the origin of a
  // dropped case. They follow the diagnostics of all the sources.
  drop_repeats(
      collection.cases, [](const model::TestCase& c) { return c.node.display(); },
      [&](const model::TestCase& c, const std::string& node) {
        collection.diagnostics.push_back(collection_error(
            DiagnosticCode::duplicate_case, c.origin,
            fmt::format("duplicate test {}; give each case a distinct name", node)));
      });
  // Names are compared across all sources, so a fixture in one file also blocks the same name in a
  // later file.
  drop_repeats(
      collection.fixtures, [](const Fixture& f) { return f.name.display(); },
      [&](const Fixture& f, const std::string& name) {
        collection.diagnostics.push_back(
            collection_error(DiagnosticCode::duplicate_fixture, f.span, fmt::format("duplicate fixture {}", name)));
      });
  return collection;
}

}  // namespace kelm_test::collect
