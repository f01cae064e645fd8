/*
 * Checks that a script's kind and module name follow from its path within the game tree. Each case
 * builds a parsed file from an empty text, so the content has no part in the result, and compares
 * both names. The kind stored in the file must also equal what classify_script_file gives for the
 * bare path.
 */
#include <gtest/gtest.h>

#include "kelm/game/eu4/script/parse_cache/parse_for_path.h"
#include "kelm/game/eu4/script/parsed_script_file.h"

namespace kelm::game::eu4::script {
namespace {

// The path is parsed as a name only; no file has to exist there.
ParsedScriptFile parsed_at(std::string_view path) {
  return ParsedScriptFile::make("mod", std::nullopt, parse_cache::parse_clausewitz_for_path(path, ""), false, "");
}

struct ClassifyCase {
  const char* path;
  const char* kind;
  const char* module;
};

class ScriptFileClassification : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ScriptFileClassification, KindAndModuleNameByPath) {
  const ClassifyCase& c = GetParam();
  const ParsedScriptFile file = parsed_at(c.path);
  EXPECT_EQ(file.file_kind, c.kind);
  EXPECT_EQ(file.module_name, c.module);
  EXPECT_EQ(classify_script_file(c.path), file.file_kind);
  EXPECT_EQ(file.relative_path, c.path);
}

// Prefixes are matched with case, so Events/a.txt is not an events file. For kind other the module
// name is made of the directories as written, joined by dots and with '-' kept:
// somedir/sub-x/x.txt gives somedir.sub-x. With no directory, as for x.txt, it is other.
INSTANTIATE_TEST_SUITE_P(
    Paths, ScriptFileClassification,
    ::testing::Values(ClassifyCase{"events/a.txt", "events", "events"},
                      ClassifyCase{"common/scripted_effects/a.txt", "scripted_effects", "scripted_effects"},
                      // A tail module name takes the directories below the prefix, '-' made '_'.
                      ClassifyCase{"common/scripted_effects/my-dir/a.txt", "scripted_effects",
                                   "scripted_effects.my_dir"},
                      // The earlier family of the table wins.
                      ClassifyCase{"events/decisions/a.txt", "decisions", "decisions"},
                      ClassifyCase{"interface/x.gui", "ui", "ui"},
                      // A path equal to a prefix is not below it.
                      ClassifyCase{"events", "other", "other"},
                      ClassifyCase{"Events/a.txt", "other", "Events"},
                      ClassifyCase{"somedir/sub-x/x.txt", "other", "somedir.sub-x"},
                      ClassifyCase{"x.txt", "other", "other"}));

}  // namespace
}  // namespace kelm::game::eu4::script
