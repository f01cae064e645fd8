// The editor schema over the real inputs under $KELM_REALDATA (skipped when unset), with the rule
// pack built into the program: the workspace index and the localisation check of the base game,
// and the schema diagnostics of every script file of each root (nothing crashes, findings lie
// inside their files, the thread count does not change them).

#include "kelm/game/eu4/editor/schema/localisation_diagnostics.h"
#include "kelm/game/eu4/editor/schema/schema_diagnostics.h"
#include "kelm/game/eu4/editor/schema/workspace_index.h"
#include "kelm/game/eu4/script/localisation/localisation_files.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "game/schema/schema_test_support.h"
#include "testing/files_below.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace kelm::game::eu4::editor::schema {
namespace {

namespace fs = std::filesystem;

// An unset variable, an empty one and a missing directory all give nothing, and the tests that use
// this then skip.
std::optional<fs::path> base_game() {
  const char* root = std::getenv("KELM_REALDATA");
  if (root == nullptr || *root == '\0') return std::nullopt;
  const auto game = fs::path(root) / "eu4-vanilla-1.36";
  if (!fs::is_directory(game)) return std::nullopt;
  return game;
}

// Decoded script files of some folders of a root, with their game paths.
struct Workspace {
  // Runs parallel to the texts: entry i of both vectors describes one file, so they must grow
  // together.
  std::vector<std::string> paths;
  std::vector<std::string> texts;

  // The parsed path is dereferenced unchecked, so every stored path has to be a valid game path.
  std::vector<WorkspaceSource> sources() const {
    std::vector<WorkspaceSource> out;
    for (std::size_t i = 0; i < paths.size(); ++i)
      out.push_back({*model::game_path::GamePath::parse(paths[i]), texts[i]});
    return out;
  }
};

// Files are found relative to each folder, so the folder is put back in front to form the game
// path, as in "events/" plus the file's name. Paths and decoded texts are added in pairs.
Workspace read_folders(const fs::path& root, std::initializer_list<const char*> folders) {
  Workspace w;
  for (const auto* folder : folders) {
    for (const auto& rel : kelm::testing::files_below(root / folder, {".txt"})) {
      w.paths.push_back(std::string(folder) + "/" + rel);
      w.texts.push_back(std::move(text::decode_paradox_bytes(kelm::testing::slurp(root / folder / rel))).into_string());
    }
  }
  return w;
}

TEST(RealInputsSchemaIndex, BaseGameEventsAreInstancesOfTheEventType) {
  const auto game = base_game();
  if (!game) GTEST_SKIP() << "KELM_REALDATA with the base game is not set";
  // The rule set's complex enums read country tags and cultures; none reads the other folders.
  const auto workspace =
      read_folders(*game, {"events", "decisions", "common/scripted_effects", "common/scripted_triggers",
                           "common/country_tags", "common/cultures"});
  const auto index = build_type_instance_index(game::schema::testing::builtin(), workspace.sources());

  // Has to hold before the lookup below, which throws for an absent type.
  ASSERT_TRUE(index.type_instances.contains("event"));
  const auto& events = index.type_instances.at("event");
  EXPECT_TRUE(events.contains("flavor_fra.9100"));
  EXPECT_TRUE(events.contains("flavor_fra.9104"));
  EXPECT_TRUE(index.contains("scripted_effect", "add_loot_from_province_effect"));
  ASSERT_TRUE(index.complex_enum_values.contains("country_tags"));
  const auto& tags = index.complex_enum_values.at("country_tags");
  // A binary search is only right on sorted values, so this also relies on the index keeping its
  // enum values in order.
  EXPECT_TRUE(std::binary_search(tags.begin(), tags.end(), "SWE"));
  EXPECT_TRUE(index.complex_enum_values.contains("dynasty_name"));
  // An enum for which nothing was read must be absent from the index, not present with an empty
  // list.
  for (const auto& [name, values] : index.complex_enum_values) EXPECT_FALSE(values.empty()) << name;
  std::cout << "event instances: " << events.size() << ", complex enums: " << index.complex_enum_values.size()
            << "\n";
}

// How many keys are missing is printed but not judged, since that depends on the game's own data.
// The test requires only that each finding has the expected code and message form.
TEST(RealInputsSchemaIndex, LocalisationOfBaseGameEventsAndDecisions) {
  const auto game = base_game();
  if (!game) GTEST_SKIP() << "KELM_REALDATA with the base game is not set";
  std::vector<model::game_path::GamePathBuf> localisation_paths;
  // English alone: every key the game defines has an English entry, and reading the other
  // languages as well only multiplies the time.
  for (const auto& rel : kelm::testing::files_below(*game / "localisation", {".yml"}))
    if (rel.find("_l_english") != std::string::npos) localisation_paths.push_back(*model::game_path::GamePathBuf::parse("localisation/" + rel));
  const auto localisation =
      script::localisation::localisation_definitions_in_files("vanilla", *game, localisation_paths);
  // With no keys read, every requirement would count as missing and the printed figures would mean
  // nothing.
  ASSERT_FALSE(localisation.empty());
  const KnownLocalisationKeys known(localisation);

  const auto workspace = read_folders(*game, {"events", "decisions"});
  const auto sources = workspace.sources();
  std::size_t total = 0;
  std::map<std::string, std::size_t> per_file;
  for (const auto& source : sources) {
    const auto findings =
        localisation_diagnostics(game::schema::testing::builtin(), source.path, source.text, known);
    for (const auto& f : findings) {
      EXPECT_EQ(f.code, "missing-localisation");
      EXPECT_TRUE(f.message.starts_with("localisation key not found: ")) << f.message;
      if (total < 12)
        std::cout << source.path.as_str() << ":" << f.range.start.line + 1 << ": " << f.message << "\n";
      ++total;
    }
    // Files without findings stay out of the map, so its size is the number of files affected.
    if (!findings.empty()) per_file[std::string(source.path.as_str())] = findings.size();
  }
  std::cout << "missing localisation: " << total << " findings in " << per_file.size() << " of " << sources.size()
            << " files\n";
}

// Directory names directly below the real data folder. One that is absent is passed over, so a
// partial set of inputs still runs.
constexpr const char* kRoots[] = {"eu4-vanilla-1.36",       "grotaclas-bugfixes", "missions-expanded-vu",
                                  "national-ideas-revised", "vanillaplus",        "vu-1.37-martyrdom"};
constexpr const char* kScriptFolders[] = {"common", "decisions", "events", "history", "missions"};

struct Document {
  std::string path;
  std::string text;
};

// Reads Lua files as well as text files, and leaves out folders that a root does not have.
std::vector<Document> read_scripts(const fs::path& root) {
  std::vector<Document> out;
  for (const auto* folder : kScriptFolders) {
    if (!fs::is_directory(root / folder)) continue;
    for (const auto& rel : kelm::testing::files_below(root / folder, {".txt", ".lua"})) {
      const auto path = std::string(folder) + "/" + rel;
      // Drops paths that are no valid game path, because the check below parses each path again
      // and dereferences the result without testing it.
      if (!model::game_path::GamePath::parse(path)) continue;
      out.push_back({path, std::move(text::decode_paradox_bytes(kelm::testing::slurp(root / folder / rel))).into_string()});
    }
  }
  return out;
}

// Results are in the order of the documents whatever the scheduling, so two runs can be compared
// directly.
std::vector<std::vector<EditorDiagnostic>> check_all(const std::vector<Document>& documents) {
  // Sized before the loop so that each task writes only its own element. No lock is needed, and
  // the vector must not grow while the tasks run.
  std::vector<std::vector<EditorDiagnostic>> out(documents.size());
  tbb::parallel_for(std::size_t{0}, documents.size(), [&](std::size_t i) {
    out[i] = schema_diagnostics(game::schema::testing::builtin(), *model::game_path::GamePath::parse(documents[i].path),
                                documents[i].text, nullptr);
  });
  return out;
}

// Line lengths in bytes, the last line included.
std::vector<std::size_t> line_lengths(std::string_view text) {
  // The end of the text closes a line just as LF does. "ab\n" therefore gives 2 and 0, and an
  // empty text gives a single 0. A CR before the LF is counted in the length.
  std::vector<std::size_t> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || text[i] == '\n') {
      out.push_back(i - start);
      start = i + 1;
    }
  return out;
}

bool inside(const position::Range& r, const std::vector<std::size_t>& lines) {
  // Once this has passed, both line numbers are below the line count and can be used as indexes
  // further down.
  if (r.end.line >= lines.size() || r.start.line > r.end.line) return false;
  if (r.start.line == r.end.line && r.start.character > r.end.character) return false;
  // Byte lengths serve as an upper limit in either encoding, because a character never has more
  // UTF-16 units than UTF-8 bytes. One extra character is allowed, so a line of 2 bytes accepts
  // characters up to 3.
  return r.start.character <= lines[r.start.line] + 1 && r.end.character <= lines[r.end.line] + 1;
}

TEST(RealInputsSchemaDiagnostics, FindingsLieInsideTheirFilesAndDoNotDependOnThreads) {
  const char* env = std::getenv("KELM_REALDATA");
  if (env == nullptr || *env == '\0') GTEST_SKIP() << "KELM_REALDATA is not set";
  for (const auto* name : kRoots) {
    const auto root = fs::path(env) / name;
    if (!fs::is_directory(root)) continue;
    const auto documents = read_scripts(root);
    const auto many = check_all(documents);
    std::vector<std::vector<EditorDiagnostic>> one;
    // An arena of one slot makes the parallel loop inside it run on a single thread, with the same
    // code as the run before.
    tbb::task_arena(1).execute([&] { one = check_all(documents); });
    // Compares the findings of every document in order, so a different order within one file fails
    // as well.
    EXPECT_EQ(many, one) << name;

    std::map<std::string, std::size_t> per_code;
    std::map<std::string, std::vector<std::string>> samples;
    for (std::size_t i = 0; i < documents.size(); ++i) {
      const auto lines = line_lengths(documents[i].text);
      for (const auto& f : many[i]) {
        EXPECT_TRUE(inside(f.range, lines)) << documents[i].path << ": " << f.message;
        // Findings without a code are counted together under "-".
        const auto code = f.code.value_or("-");
        ++per_code[code];
        // Keeps the first four findings of each code as examples, while the counter above includes
        // them all.
        if (samples[code].size() < 4)
          samples[code].push_back(documents[i].path + ":" + std::to_string(f.range.start.line + 1) + ": " + f.message);
      }
    }
    std::cout << name << ": " << documents.size() << " files";
    for (const auto& [code, n] : per_code) std::cout << " " << code << "=" << n;
    std::cout << "\n";
    // Examples are printed for the base game alone; the other roots show just their counts.
    if (std::string_view(name) == "eu4-vanilla-1.36")
      for (const auto& [code, lines] : samples)
        for (const auto& line : lines) std::cout << "  " << line << "\n";
  }
}

}  // namespace
}  // namespace kelm::game::eu4::editor::schema
