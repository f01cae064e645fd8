/*
 * Exercises the plugin selections record from text to disk and back: TOML is parsed into playsets
 * of plugin choices, written out again, and loaded or saved through a file. Parsing and format
 * checking are separate stages. Text without a format number parses, and `load` is what refuses
 * it. Playsets and plugins sit in ordered maps, so iteration and written text follow the keys and
 * not the input. `for_playset(...).to_selections()` flattens one playset into a list whose config
 * values are narrower than those in the record.
 */
#include "kelm/plugin/selection/selections.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::plugin::selection {
namespace {

// Folds a parse result into one string so that a table row can state success as "ok" beside the
// error texts. It takes `message()` without the location, which is checked separately through
// `dotted_path()`.
std::string read_error(std::string_view text) {
  const auto s = Selections::from_toml_str(text);
  return s ? "ok" : s.error().message();
}

TEST(Selections, ReadsChoicesWithDefaults) {
  // The quotes around `a.b` matter: a bare `a.b` would be a table `b` nested in `a`, not one
  // plugin id. That choice gives just a version, so `enabled` and `config` must come from the
  // defaults.
  const auto s = Selections::from_toml_str(
      "format = 1\n[playsets.\"my set\".plugins.\"a.b\"]\nversion = '1.2.3-rc.1+b'\n"
      "[playsets.default.plugins.x]\nversion = '0.1.0'\nenabled = false\nconfig = { n = 3 }\n");
  ASSERT_TRUE(s) << s.error().display();
  EXPECT_EQ(s->format, 1u);
  ASSERT_EQ(s->playsets.size(), 2u);
  // "default" is second in the text but first here, because the map is ordered by key.
  EXPECT_EQ(s->playsets.begin()->first, "default");
  const Choice& choice = s->playsets.at("my set").plugins.at("a.b");
  EXPECT_TRUE(choice.enabled);
  EXPECT_TRUE(choice.config.empty());
  const auto list = s->for_playset("default").to_selections();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, "x");
  EXPECT_FALSE(list[0].enabled);
  EXPECT_EQ(list[0].config.at("n"), ConfigValue(std::int64_t{3}));
  // An unknown playset name yields an empty playset, not an error, so callers need no check
  // beforehand.
  EXPECT_TRUE(s->for_playset("absent").plugins.empty());
  EXPECT_EQ(Selections::from_toml_str("").value(), Selections{});
}

TEST(Selections, RefusesWithTheRecordsMessages) {
  // 4294967296 is 2^32, one more than a u32 can hold, so both ends of the range are covered. An
  // empty array in place of a table is refused for a choice, which has a required `version`, but
  // accepted for a playset, which has no required field.
  const struct {
    std::string_view text;
    std::string_view message;
  } cases[] = {
      {"formats = 1", "unknown field `formats`, expected `format` or `playsets`"},
      {"[playsets.a]\nplugin = {}", "unknown field `plugin`, expected `plugins`"},
      {"[playsets.a.plugins.x]\nversion = '1.0.0'\nenable = true",
       "unknown field `enable`, expected one of `version`, `enabled`, `config`"},
      {"[playsets.a.plugins.x]\nenabled = true", "missing field `version`"},
      {"format = -1", "invalid value: integer `-1`, expected u32"},
      {"format = 4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"[playsets.a]\nplugins = { x = [] }", "invalid length 0, expected struct Choice with 3 elements"},
      {"[playsets.a.plugins.x]\nversion = '1.0'", "unexpected end of input while parsing patch version number"},
      {"[playsets.a.plugins.x]\nversion = 'v1.0.0'", "unexpected character 'v' while parsing major version number"},
      {"playsets = { a = [] }", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.message) << c.text;
  // The unknown key comes before `version`, and the path must end in that key, not stop at the
  // enclosing table.
  const auto located = Selections::from_toml_str("[playsets.a.plugins.x]\nenable = true\nversion = '1.0.0'\n");
  EXPECT_EQ(located.error().dotted_path(), "playsets.a.plugins.x.enable");
}

TEST(Selections, RoundTripKeepsAnyConfigValueAndByteOrder) {
  // The text has zeta before alpha so that sorting on output shows. The config mixes dates, times,
  // floats, a mixed array, arrays of tables, an escaped quote and an empty table, which the record
  // must carry without loss.
  const std::string text =
      "format = 1\n"
      "[playsets.zeta.plugins.p]\nversion = '1.0.0'\n"
      "[playsets.alpha.plugins.q]\nversion = '2.0.0'\nenabled = false\n"
      "[playsets.alpha.plugins.q.config]\n"
      "when = 1979-05-27T07:32:00.5-07:00\nday = 1979-05-27\nat = 07:32:00\nratio = 0.25\nbig = 1e300\n"
      "list = [1, 'two', [true], { k = 'v' }]\ntables = [{ a = 1 }, { b = { c = 'd' } }]\n"
      "nested = { deep = { deeper = { x = \"q\\\"uote\" } } }\nempty = {}\n";
  const auto s = Selections::from_toml_str(text);
  ASSERT_TRUE(s) << s.error().display();
  const std::string written = s->to_toml_string();
  const auto back = Selections::from_toml_str(written);
  ASSERT_TRUE(back) << back.error().display() << "\n" << written;
  // Records are compared, not texts, since the writer may choose another layout for the same
  // values.
  EXPECT_EQ(*back, *s) << written;
  EXPECT_LT(written.find("alpha"), written.find("zeta"));
  Selections added;
  added.set_playset("b", {});
  added.set_playset("a", {});
  // Setting "b" a second time replaces its empty playset, and "a" still comes first although it
  // was added later.
  added.set_playset("b", s->for_playset("zeta"));
  EXPECT_EQ(added.playsets.begin()->first, "a");
  EXPECT_EQ(added.playsets.at("b"), s->for_playset("zeta"));
}

TEST(Selections, LoadJudgesTheFormatAndSaveReplacesTheFile) {
  testing::TempDir dir;
  const auto path = dir / "plugins/selections.toml";
  EXPECT_EQ(Selections::load(path).value(), Selections{});
  // A file of nothing but whitespace counts as no selections, just like a missing file, so the
  // format check does not apply to it.
  dir.write("plugins/selections.toml", " \n\t");
  EXPECT_EQ(Selections::load(path).value(), Selections{});
  dir.write("plugins/selections.toml", "[playsets.a.plugins.x]\nversion = '1.0.0'\n");
  const auto unformatted = Selections::load(path);
  ASSERT_FALSE(unformatted);
  EXPECT_EQ(unformatted.error().kind(), platform::fs::IoError::Kind::InvalidData);
  // The text has content but no `format`, so it parses with format 0 and is refused afterwards as
  // invalid data.
  EXPECT_EQ(unformatted.error().display(), "unsupported selections format 0 (expected 1)");
  dir.write("plugins/selections.toml", "format = 2\n");
  EXPECT_EQ(Selections::load(path).error().display(), "unsupported selections format 2 (expected 1)");
  // Here the parser itself fails, and the error kind is Other instead of InvalidData, which lets a
  // caller tell malformed text from a wrong format number.
  dir.write("plugins/selections.toml", "format = -1\n");
  EXPECT_EQ(Selections::load(path).error().kind(), platform::fs::IoError::Kind::Other);

  Selections s;
  s.format = 7;  // always written as 1
  PlaysetSelections playset;
  playset.plugins["x"] = Choice{platform::semver::Version::parse("1.0.0").value(), true, {}};
  s.set_playset("default", playset);
  // Neither `new` nor `deeper` exists yet, so `save` has to create the parents.
  const auto target = dir / "new/deeper/selections.toml";
  ASSERT_TRUE(s.save(target));
  const auto loaded = Selections::load(target);
  ASSERT_TRUE(loaded) << loaded.error().display();
  EXPECT_EQ(loaded->format, 1u);
  // Just the playsets are compared: the format went in as 7 and came back as 1, so the whole
  // records differ.
  EXPECT_EQ(loaded->playsets, s.playsets);
  // One entry in the directory means that saving left no temporary file next to the target.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "new/deeper"), std::filesystem::directory_iterator()), 1);
}

TEST(Selections, PlannerInputKeepsPlainValuesOnly) {
  const auto s = Selections::from_toml_str(
      "format = 1\n[playsets.p.plugins.alpha]\nversion = '1.0.0'\nenabled = false\n"
      "config = { f = 1.5, a = [1, 2], n = -3, s = 'text', b = true, t = { x = 1 }, d = 1979-05-27 }\n"
      "[playsets.p.plugins.Beta]\nversion = '2.0.0+b'\n");
  ASSERT_TRUE(s) << s.error().display();
  const auto list = s->for_playset("p").to_selections();
  ASSERT_EQ(list.size(), 2u);
  // Ids sort by byte value, so an upper-case B (0x42) precedes a lower-case a (0x61).
  EXPECT_EQ(list[0].id, "Beta");
  EXPECT_EQ(list[0].version.to_string(), "2.0.0+b");
  EXPECT_TRUE(list[0].enabled);
  EXPECT_EQ(list[1].id, "alpha");
  EXPECT_FALSE(list[1].enabled);
  // Floats, arrays, tables and dates become `monostate`, but their keys stay, so a reader can
  // still see that the option was set. Booleans, integers and strings pass through unchanged.
  const std::map<std::string, ConfigValue> expected = {
      {"a", std::monostate{}}, {"b", true}, {"d", std::monostate{}},     {"f", std::monostate{}},
      {"n", std::int64_t{-3}}, {"s", std::string("text")}, {"t", std::monostate{}},
  };
  EXPECT_EQ(list[1].config, expected);
}

TEST(Selections, PathIsUnderTheConfigurationDirectory) {
  testing::ScopedEnv env;
  // The variable names the complete configuration directory: `plugins/selections.toml` is appended
  // to it directly. It has to be set before `selections_path()` is called.
  env.set("KELM_CONFIG_DIR", "/cfg/kelm");
  EXPECT_EQ(selections_path().value(), std::filesystem::path("/cfg/kelm/plugins/selections.toml"));
}

}  // namespace
}  // namespace kelm::plugin::selection
