#pragma once
// What collection reads and fills: the test sources the test command hands over, the fixtures
// and event definitions found in them, and the collection that later stages work on.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm_test/diagnostic/diagnostic.h"
#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm_test/model/names.h"
#include "kelm_test/model/test_case.h"
#include "kelm_annotation/source/rel_path.h"
#include "kelm_annotation/source/source_span.h"
#include "kelm_annotation/value/annotation_value.h"
#include "kelm_annotation/value/game_scalars.h"

namespace kelm_test::collect {

// One input file.
struct TestSource {
  std::string mod_name;  // the mod under test; every node id built from the file carries it
  kelm_annotation::source::RelPath path;
  std::string text;
  bool in_tests_dir = false;
};

// A named piece of setup that cases list under `use`.
struct Fixture {
  model::FixtureName name;
  kelm_annotation::source::SourceSpan span;  // the whole `fixture = { ... }` statement
  std::vector<model::FixtureName> uses;      // needed first, in written order
  std::optional<kelm_annotation::value::NativeBlock> effect;
  std::optional<std::vector<kelm_annotation::value::NativeBlock>> check;  // one per top-level condition
};

// One `country_event` that a case may fire.
struct EventDefinition {
  kelm_annotation::value::EventId id;
  kelm_annotation::source::SourceSpan span;  // the block value, braces included
  std::string body;                          // strictly between the braces, untrimmed
  bool fireable = false;                     // hidden = yes and is_triggered_only = yes
  bool helper = false;                       // from a helper event file below tests/events
};

// A helper event file, shipped whole with the generated test mod.
struct HelperFile {
  kelm_annotation::source::RelPath path;
  std::string text;

  friend bool operator==(const HelperFile&, const HelperFile&) = default;
};

struct Collection {
  std::vector<model::TestCase> cases;  // no two share a node id
  std::vector<Fixture> fixtures;       // no two share a name
  std::vector<EventDefinition> events;  // every definition, repeated ids included
  std::vector<HelperFile> helper_files;
  std::vector<diagnostic::Diagnostic> diagnostics;  // in the order found
};

// The value of the only direct assignment with `key`; null when there is none or several.
const kelm::game::eu4::script::parser::AstValue* unique_assignment(
    std::span<const kelm::game::eu4::script::parser::AstStatement> statements, std::string_view key);

// The event `statement` defines when it is a `country_event` block with exactly one direct
// `id` whose scalar value is an event id; none otherwise.
std::optional<EventDefinition> event_definition(const TestSource& source,
                                                const kelm::game::eu4::script::parser::AstStatement& statement,
                                                bool helper);

// The problems collection reports itself are errors that `--run-anyway` cannot bypass.
diagnostic::Diagnostic collection_error(diagnostic::DiagnosticCode code,
                                        std::optional<kelm_annotation::source::SourceSpan> span, std::string message);

}  // namespace kelm_test::collect
