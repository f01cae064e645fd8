// The migration check over the merged output: generated files present, migrated buttons defined
// and hidden wherever they are defined.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/merge/transform/gui/migration_check.h"

namespace kelm::merge::transform::gui {
namespace {

// The parsed parts are moved explicitly, since structured bindings are not moved on their own when
// used in a braced return. The path is dereferenced unchecked, so rows must give a valid one.
EmittedTransformationOutput::Script script_file(std::string_view path, std::string_view text) {
  auto [ast, diagnostics] = game::eu4::script::parser::parse_clausewitz_content(path, text);
  return {*model::game_path::GamePathBuf::parse(path), std::move(ast), std::move(diagnostics)};
}

// The problems are compared as an exact list, so a row fixes their order as well as their wording.
struct CheckCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> scripts;  // (path, text)
  std::vector<std::string> problems;
};

TEST(MigrationCheck, Table) {
  // This is the accepted hiding form: a potential block whose single statement is always = no. The
  // rows below vary it one step at a time.
  constexpr const char* kHidden = "custom_button = { name = go potential = { always = no } }";
  // With go hidden in a.txt but defined again without a potential in b.txt, the button still
  // counts as visible, and it is reported once, not once per definition.
  const CheckCase cases[] = {
      {"hidden and generated", {{"common/custom_gui/a.txt", kHidden}, {"decisions/d.txt", "x = 1"}}, {}},
      {"two statements in the hiding block",
       {{"common/custom_gui/a.txt", "custom_button = { name = go potential = { always = no ai = no } }"},
        {"decisions/d.txt", "x = 1"}},
       {"migrated button `go` is still visible in the output"}},
      {"always = yes",
       {{"common/custom_gui/a.txt", "custom_button = { name = go potential = { always = yes } }"},
        {"decisions/d.txt", "x = 1"}},
       {"migrated button `go` is still visible in the output"}},
      {"defined twice, hidden once",
       {{"common/custom_gui/a.txt", kHidden}, {"common/custom_gui/b.txt", "custom_button = { name = go }"},
        {"decisions/d.txt", "x = 1"}},
       {"migrated button `go` is still visible in the output"}},
      {"a definition inside another block counts as none",
       {{"common/custom_gui/a.txt", "outer = { custom_button = { name = go potential = { always = no } } }"},
        {"decisions/d.txt", "x = 1"}},
       {"migrated button `go` has no definition in the output"}},
      {"a missing generated file comes first",
       {{"common/custom_gui/a.txt", "custom_button = { name = go }"}},
       {"generated `decisions/d.txt` is not in the output", "migrated button `go` is still visible in the output"}},
  };
  // One check serves all rows: it expects the button go to be hidden and decisions/d.txt to exist,
  // so rows that test only the button must supply that file too.
  const MigrationCheck check({"go"}, {"decisions/d.txt"});
  for (const CheckCase& row : cases) {
    SCOPED_TRACE(row.name);
    EmittedTransformationOutput output;
    for (const auto& [path, text] : row.scripts) output.scripts.push_back(script_file(path, text));
    EXPECT_EQ(check.validate_emitted(output), row.problems);
  }
}

// With no migrated buttons, only the presence of files is tested. The texture is found in the list
// for other files although no script has its path, while the localisation file is in no list and
// is reported.
TEST(MigrationCheck, GeneratedFilesOfEveryListCount) {
  const MigrationCheck check({}, {"localisation/k_l_english.yml", "gfx/x.dds"});
  EmittedTransformationOutput output;
  output.others.push_back({*model::game_path::GamePathBuf::parse("gfx/x.dds"), std::string(64, '0'), 0});
  EXPECT_EQ(check.validate_emitted(output),
            std::vector<std::string>{"generated `localisation/k_l_english.yml` is not in the output"});
  EXPECT_EQ(check.describe(), "MigrationCheck { hidden: [], generated: [localisation/k_l_english.yml, gfx/x.dds] }");
}

}  // namespace
}  // namespace kelm::merge::transform::gui
