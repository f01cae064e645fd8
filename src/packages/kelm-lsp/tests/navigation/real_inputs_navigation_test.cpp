// Definition and references on the base game with a missions mod from $KELM_REALDATA (skipped
// when unset), straight on a server state that holds their snapshot.
#include "kelm/game/eu4/analysis/modifier_reference_rule.h"
#include "kelm/game/eu4/script/reference/resolution.h"
#include "kelm_lsp/navigation/definition.h"
#include "kelm_lsp/navigation/modifiers.h"
#include "kelm_lsp/navigation/references.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "kelm_lsp/uri/file_uri.h"
#include "kelm_lsp/workspace/deepest_scan_target.h"
#include "kelm_lsp/workspace/workspace_build.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace kelm_lsp::real_inputs_navigation_tests {
namespace {

namespace fs = std::filesystem;
using kelm::game::eu4::editor::position::Position;
using kelm::game::eu4::editor::position::PositionEncoding;
using kelm::model::semantic::SymbolKind;

// Binary mode keeps the bytes as they are on disk, carriage returns included, so byte offsets in
// the text agree with the columns of the index. A file that can't be opened reads as an empty
// string.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The snapshot of both trees is built once for the suite and shared. Tests add open documents to
// the same state, and these stay there for later tests, so a test should not assume that the
// document list is empty.
class RealInputsNavigation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* realdata = std::getenv("KELM_REALDATA");
    // Each early return leaves state_ null, which SetUp turns into a skip.
    if (realdata == nullptr || *realdata == '\0') return;
    const fs::path game = fs::path(realdata) / "eu4-vanilla-1.36";
    const fs::path mod = fs::path(realdata) / "missions-expanded-vu";
    if (!fs::is_directory(game) || !fs::is_directory(mod)) return;
    // The cache folder and the environment setting are locals of this function, so the snapshot
    // has to be built before it returns.
    kelm::testing::TempDir cache;
    kelm::testing::ScopedEnv env;
    env.set("KELM_CACHE_ROOT", cache.path().string());
    state_ = new ServerState;
    // The order matters: label(0) stands for the game and label(1) for the mod throughout the
    // tests.
    state_->targets = {{game, TargetRole::Game}, {mod, TargetRole::Mod}};
    state_->snapshot = build_workspace_snapshot_with_schema(state_->targets, nullptr, {PositionEncoding::Utf8});
    // This must match the encoding the snapshot was built with. With UTF-8, a character is a byte
    // offset, so the tests can use the result of std::string::find directly as a position.
    state_->position_encoding = PositionEncoding::Utf8;
  }
  static void TearDownTestSuite() {
    delete state_;
    state_ = nullptr;
  }
  void SetUp() override {
    if (state_ == nullptr) GTEST_SKIP() << "KELM_REALDATA, the base game or the mod is missing";
    // Missing data skips a test, but a build that gave no snapshot or workspace fails it here,
    // before index() dereferences them.
    ASSERT_TRUE(state_->snapshot && state_->snapshot->workspace);
  }

  // The tests keep pointers and iterators into this index. They stay valid because the snapshot is
  // not replaced before the suite ends.
  static const kelm::model::semantic::SemanticIndex& index() { return state_->snapshot->workspace->index; }
  static std::string label(std::size_t target) { return scan_target_label(state_->targets[target], target); }
  // Opens the file of a record and gives its URI.
  static std::string open(std::string_view mod_id, std::string_view game_path) {
    const fs::path* path = state_->snapshot->workspace->resolve_path(mod_id, game_path);
    // EXPECT and a return of an empty string stand in for ASSERT, which can't be used in a
    // function that returns a value.
    EXPECT_NE(path, nullptr) << game_path;
    if (path == nullptr) return {};
    const std::string uri = file_path_to_uri(*path);
    // Puts the text straight into the server state, as an editor's open would, so that navigation
    // can read the word under the cursor. Opening the same file again overwrites its entry.
    state_->documents[uri] = OpenDocument{read_text(*path), 1};
    return uri;
  }

  static ServerState* state_;
};

ServerState* RealInputsNavigation::state_ = nullptr;

TEST_F(RealInputsNavigation, DefinitionFromAnIdOfTheModLandsOnItsEvent) {
  const auto event = std::ranges::find_if(index().symbol_definitions, [&](const auto& d) {
    return d.kind == SymbolKind::Event && d.mod_id == label(1) && d.path.view().starts_with("events/");
  });
  ASSERT_NE(event, index().symbol_definitions.end());
  const std::string uri = open(event->mod_id, event->path);
  // The id line of that event: the first "id = <its id>" from its own line on.
  const std::string& text = *state_->documents[uri].text;
  std::istringstream lines(text);
  std::string line;
  std::uint32_t number = 0;
  std::optional<Position> cursor;
  // Special characters of the id are escaped, so the full stop in an id such as "x.1" matches
  // nothing else. The group after the id keeps "x.1" from matching a line with "x.10", and its \s
  // also accepts a carriage return right after the id.
  const std::regex id_line(R"(^\s*id\s*=\s*)" + std::regex_replace(event->id, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + R"((\s|#|$).*)");
  while (std::getline(lines, line)) {
    if (number + 1 >= event->line && std::regex_match(line, id_line)) {
      cursor = Position{number, static_cast<std::uint32_t>(line.find(event->id))};
      break;
    }
    ++number;
  }
  ASSERT_TRUE(cursor.has_value()) << event->id;
  const auto found = definition_locations(*state_, uri, *cursor);
  const Location expected{uri, {{static_cast<std::uint32_t>(event->line - 1), static_cast<std::uint32_t>(event->column - 1)},
                                {static_cast<std::uint32_t>(event->line - 1), static_cast<std::uint32_t>(event->column)}}};
  // Looks for the event among the results instead of comparing the whole list, since real data may
  // define the same id elsewhere too.
  EXPECT_NE(std::ranges::find(found, expected), found.end()) << event->id;
}

TEST_F(RealInputsNavigation, ReferencesOfABaseGameEffectIncludeTheModsCall) {
  const auto& definitions = index().symbol_definitions;
  const kelm::model::semantic::SymbolReference* call = nullptr;
  std::size_t target = 0;
  for (const auto& reference : index().symbol_references) {
    if (reference.kind != SymbolKind::ScriptedEffect || reference.mod_id != label(1)) continue;
    // Resolution gives positions in symbol_definitions. The inner loop runs on after a match, so
    // the last game effect of this reference is kept, and the outer loop then stops at this call.
    for (const std::size_t t : kelm::game::eu4::script::reference::resolve_symbol_reference_targets(index(), reference))
      if (definitions[t].kind == SymbolKind::ScriptedEffect && definitions[t].mod_id == label(0)) {
        call = &reference;
        target = t;
      }
    if (call) break;
  }
  ASSERT_NE(call, nullptr) << "the mod calls no scripted effect of the game";
  const auto& definition = definitions[target];
  // The file opened is the game's, where the definition stands. The mod's calling file is not
  // opened by this test, so its place has to come from the index.
  const std::string uri = open(definition.mod_id, definition.path);
  const Position on_name{static_cast<std::uint32_t>(definition.line - 1), static_cast<std::uint32_t>(definition.column - 1)};
  const auto found = reference_locations(*state_, uri, on_name, false);
  const fs::path* call_file = state_->snapshot->workspace->resolve_path(call->mod_id, call->path);
  ASSERT_NE(call_file, nullptr);
  const Position at{static_cast<std::uint32_t>(call->line - 1), static_cast<std::uint32_t>(call->column - 1)};
  EXPECT_NE(std::ranges::find(found, Location{file_path_to_uri(*call_file), {at, {at.line, at.character + 1}}}), found.end())
      << definition.name << " called from " << call->path.view();
}

// A modifier the mod adds in a mission, `add_country_modifier = { name = X }`: definition goes to
// X in the modifier files, and X's references from there hold the mission's use.
TEST_F(RealInputsNavigation, ModifierNamedInAMissionNavigatesBothWays) {
  const kelm::model::semantic::ScalarAssignment* use = nullptr;
  std::vector<const kelm::model::semantic::ResourceReference*> definitions;
  for (const auto& assignment : index().scalar_assignments) {
    // The snapshot keeps the blocks that name modifiers and the scopes of their names.
    if (assignment.mod_id != label(1) || !assignment.path.view().starts_with("missions/") ||
        kelm::game::eu4::analysis::modifier_statement_key(index(), assignment) != "add_country_modifier")
      continue;
    // Goes on until a value has at least one definition, so an assignment whose modifier the index
    // doesn't define is passed by and doesn't fail the test.
    definitions = modifier_definitions(index(), assignment.value.view());
    if (!definitions.empty()) {
      use = &assignment;
      break;
    }
  }
  ASSERT_NE(use, nullptr) << "no mission of the mod names a modifier the index defines";
  const std::string uri = open(use->mod_id, use->path);
  std::istringstream lines(*state_->documents[uri].text);
  std::string line;
  for (std::uint64_t n = 0; n < use->line; ++n) std::getline(lines, line);
  // The search for the value starts at the assignment's own column, so the same text earlier on
  // the line is not taken for it.
  const Position on_value{static_cast<std::uint32_t>(use->line - 1),
                          static_cast<std::uint32_t>(line.find(use->value.view(), use->column - 1))};
  const auto found = definition_locations(*state_, uri, on_value);
  const auto& definition = *definitions.front();
  // The way back starts in this file, so it must be open before references are asked from the
  // definition's name.
  const std::string definition_uri = open(definition.mod_id, definition.path);
  const Position on_name{static_cast<std::uint32_t>(definition.line - 1), static_cast<std::uint32_t>(definition.column - 1)};
  EXPECT_NE(std::ranges::find(found, Location{definition_uri, {on_name, {on_name.line, on_name.character + 1}}}), found.end())
      << use->value.view();
  // The use is expected at the column recorded for the assignment, not at the value where the
  // cursor stood for the first request.
  const Position use_at{static_cast<std::uint32_t>(use->line - 1), static_cast<std::uint32_t>(use->column - 1)};
  const auto references = reference_locations(*state_, definition_uri, on_name, false);
  EXPECT_NE(std::ranges::find(references, Location{uri, {use_at, {use_at.line, use_at.character + 1}}}), references.end())
      << use->value.view();
}

}  // namespace
}  // namespace kelm_lsp::real_inputs_navigation_tests
