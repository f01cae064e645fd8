/*
 * Covers read_raw_project(), which turns TOML text into a RawProject or an error with a message, a
 * key path and a position. Reading checks shape: known fields, value types, integer ranges and
 * required fields. Rules about meaning are left for later, so several rows here are accepted that
 * validation would refuse. read_ok() serves the tests of values and error_of() the tables of
 * messages. Most records can be written as a table or as an array of their fields in order, and
 * both forms are tested.
 */
#include "kelm/project/raw_project.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kelm::project {
namespace {

// Shared by the rows about unknown root fields, so a new root table needs a change in one place.
constexpr std::string_view kRootNames =
    "one of `project`, `overrides`, `resolutions`, `emit`, `cultures`, `gui`, `repairs`";

// Reports a failure with the text and full error, then carries on with an empty project. A caller
// that indexes into a list should therefore assert its size first.
RawProject read_ok(std::string_view text) {
  auto raw = read_raw_project(text);
  EXPECT_TRUE(raw) << text << "\n" << (raw ? "" : raw.error().display());
  return raw.value_or(RawProject{});
}

// Uses message(), which leaves out the position and key path that display() adds, so the tables
// hold just the reason.
std::string error_of(std::string_view text) {
  auto raw = read_raw_project(text);
  return raw ? "ok" : raw.error().message();
}

TEST(ProjectRecords, EmptyTextAndEmptyTables) {
  EXPECT_EQ(read_ok(""), RawProject{});
  EXPECT_EQ(read_ok("# nothing here\n"), RawProject{});
  // A table that is present but empty differs from an absent one: the optional is set and holds
  // default values.
  const RawProject empty_tables = read_ok("[project]\n[emit]\n");
  ASSERT_TRUE(empty_tables.project);
  EXPECT_EQ(*empty_tables.project, ProjectConfig{});
  ASSERT_TRUE(empty_tables.emit);
  EXPECT_FALSE(empty_tables.emit->indent);
}

// The input mixes alternative spellings in one text: a padded game key, imports as table and as
// array, and overrides with long and short field names.
TEST(ProjectRecords, ReadsEveryTable) {
  const RawProject raw = read_ok(R"(
[project]
game = "  EU4 "
game_path = "games/eu4"
paradox_data_path = "/data"
imports = [{ kind = "dlc_load", path = "dlc_load.json" }, ["dlc_load", "b.json"]]

[[project.mods]]
id = "a"
steam_id = "  "
position = 3
workshop_identity = { app_id = 236850, workshop_id = "1234", manifest_id = "987654321" }

[[project.mods]]
enabled = false

[[overrides]]
mod_id = "a"
dep_id = "b"
reason = "ignored"

[[overrides]]
mod = "c"
dep = "d"
note = "kept"

[emit]
indent = "  "

[[resolutions]]
file = "common/ideas/00_country_ideas.txt"
keep_existing = true
)");
  ASSERT_TRUE(raw.project);
  // `  EU4 ` is accepted, so the game key is trimmed and its case ignored.
  EXPECT_EQ(raw.project->game, Game::Eu4);
  EXPECT_EQ(raw.project->game_path, std::filesystem::path("games/eu4"));
  ASSERT_EQ(raw.project->imports.size(), 2u);
  // The second import is written as an array, where kind comes first and path second.
  EXPECT_EQ(raw.project->imports[1].path, std::filesystem::path("b.json"));
  ASSERT_EQ(raw.project->mods.size(), 2u);
  const ProjectMod& first = raw.project->mods[0];
  // Blank text is kept as it is, so code that uses the id must handle it.
  EXPECT_EQ(first.steam_id, "  ");  // blank, not absent
  EXPECT_EQ(first.position, 3u);
  // The entry does not set `enabled`; the default is true, and the second mod shows the explicit
  // false.
  EXPECT_TRUE(first.enabled);
  ASSERT_TRUE(first.workshop_identity);
  EXPECT_EQ(first.workshop_identity->app_id, 236850u);
  // The ids are strings in the TOML but are held as numbers, which is why a leading zero can be
  // refused below.
  EXPECT_EQ(first.workshop_identity->manifest_id.as_u64(), 987654321u);
  EXPECT_FALSE(raw.project->mods[1].enabled);
  // mod_id and dep_id are other names for mod and dep. An unknown field such as `reason` is
  // ignored in an override and not taken as its note, unlike in the other tables, where unknown
  // fields are errors.
  EXPECT_EQ(raw.overrides, (std::vector<DepOverride>{{"a", "b", std::nullopt}, {"c", "d", "kept"}}));
  EXPECT_EQ(raw.emit->indent, "  ");
  EXPECT_FALSE(raw.emit->drop_unread_decimals);
  ASSERT_EQ(raw.resolutions.size(), 1u);
  EXPECT_EQ(raw.resolutions[0].file->as_str(), "common/ideas/00_country_ideas.txt");
  EXPECT_EQ(raw.resolutions[0].keep_existing, true);
  EXPECT_FALSE(raw.resolutions[0].use_file);
}

// Array elements fill the fields in order. Missing elements at the end are allowed where the field
// has a default, so `emit = []` is valid and an override may leave out its note.
TEST(ProjectRecords, ArrayForms) {
  const RawProject raw = read_ok("emit = [\"  \", true]\nresolutions = [[\"common/x.txt\"]]\n");
  EXPECT_EQ(raw.emit, (EmitConfig{"  ", true}));
  ASSERT_EQ(raw.resolutions.size(), 1u);
  EXPECT_EQ(raw.resolutions[0].file->as_str(), "common/x.txt");
  EXPECT_FALSE(raw.resolutions[0].conflict_id);
  EXPECT_EQ(read_ok("emit = []\n").emit, EmitConfig{});
  EXPECT_EQ(read_ok("overrides = [[\"a\", \"b\"]]\n").overrides, (std::vector<DepOverride>{{"a", "b", std::nullopt}}));
}

// The wording is part of the contract, down to the order of the listed fields.
TEST(ProjectRecords, RefusesWithTheRecordsMessages) {
  // A wrong type and a number out of range give different messages: `4` for a string is an invalid
  // type, -1 for an unsigned field an invalid value. Giving mod_id and mod together is a
  // duplicate, as both names fill one field. A date is read as a table with one private key:
  // [emit] refuses that key as unknown, while an override ignores unknown keys and so complains
  // about the missing mod.
  const struct {
    std::string_view text;
    std::string message;
  } cases[] = {
      {"merge = 1", fmt::format("unknown field `merge`, expected {}", kRootNames)},
      {"Project = {}", fmt::format("unknown field `Project`, expected {}", kRootNames)},
      {"[project]\nname = 'x'",
       "unknown field `name`, expected one of `game`, `game_path`, `paradox_data_path`, `imports`, `mods`"},
      {"[project]\ngame = 'ck3'", "unsupported game key ck3"},
      {"[project]\ngame = 4", "invalid type: integer `4`, expected a string"},
      {"project = 'x'", "invalid type: string \"x\", expected struct ProjectConfig"},
      {"[[project.imports]]\nkind = 'playset'\npath = 'x'", "unknown variant `playset`, expected `dlc_load`"},
      {"[[project.imports]]\nkind = 'dlc_load'", "missing field `path`"},
      {"[[project.imports]]\npath = 'x'", "missing field `kind`"},
      {"project = { imports = [['dlc_load']] }", "invalid length 1, expected struct ProjectImport with 2 elements"},
      {"[[project.mods]]\nposition = -1", "invalid value: integer `-1`, expected u64"},
      {"[[project.mods]]\nsteam_id = 123", "invalid type: integer `123`, expected a string"},
      {"[[project.mods]]\nmod = 'x'",
       "unknown field `mod`, expected one of `id`, `path`, `steam_id`, `workshop_identity`, `enabled`, `position`"},
      {"[[project.mods]]\nworkshop_identity = { app_id = 1, workshop_id = '0123', manifest_id = '1' }",
       "Steam 64-bit id 0123 is not canonical decimal"},
      {"[[project.mods]]\nworkshop_identity = { app_id = 1, workshop_id = 5, manifest_id = '1' }",
       "invalid type: integer `5`, expected a string"},
      {"[[project.mods]]\nworkshop_identity = { app_id = 1, workshop_id = '5' }", "missing field `manifest_id`"},
      {"[[project.mods]]\nworkshop_identity = { app_id = -1, workshop_id = '5', manifest_id = '1' }",
       "invalid value: integer `-1`, expected u32"},
      {"[[project.mods]]\nworkshop_identity = [1, '5']",
       "invalid length 2, expected struct WorkshopInstallIdentity with 3 elements"},
      {"[[overrides]]\nmod_id = 'a'\nmod = 'a'\ndep = 'b'", "duplicate field `mod`"},
      {"[[overrides]]\ndep = 'b'", "missing field `mod`"},
      {"overrides = [['a']]", "invalid length 1, expected struct DepOverride with 3 elements"},
      {"emit = { indent = 2 }", "invalid type: integer `2`, expected a string"},
      {"emit = 1979-05-27", "unknown field `$__toml_private_datetime`, expected `indent` or `drop_unread_decimals`"},
      {"overrides = [1979-05-27]", "missing field `mod`"},
      {"resolutions = ['x']", "invalid type: string \"x\", expected struct ResolutionEntry"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;
}

// `file` must be a relative game path without `..`, while use_file may be any path on disk. The
// limits of priority_boost are those of a 32-bit int: -2147483648 passes and 2147483648, one above
// the maximum, does not.
TEST(ProjectRecords, ResolutionEntriesReadTheirFieldsStrictly) {
  constexpr std::string_view kNames =
      "one of `file`, `conflict_id`, `mod`, `match`, `prefer_mod`, `prefer_candidate`, `use_file`, "
      "`keep_existing`, `priority_boost`, `handler`, `policy`";
  // A false keep_existing and a prefer_candidate of 0 are read as set values. A policy may be a
  // string or a table with that one key, and its case counts.
  const struct {
    std::string_view entry;
    std::string message;
  } cases[] = {
      {"mod_id = 'x'", fmt::format("unknown field `mod_id`, expected {}", kNames)},
      {"file = '/common/x.txt'", "invalid game path `/common/x.txt`: the path is absolute or has a platform prefix"},
      {"file = 'common/../x.txt'", "invalid game path `common/../x.txt`: the path has a `..` component"},
      {"use_file = '/common/x.txt'", "ok"},
      {"use_file = 'common/../x.txt'", "ok"},
      {"prefer_candidate = 0", "ok"},
      {"keep_existing = false", "ok"},
      {"prefer_candidate = -1", "invalid value: integer `-1`, expected u64"},
      {"priority_boost = 2147483648", "invalid value: integer `2147483648`, expected i32"},
      {"priority_boost = -2147483648", "ok"},
      {"policy = 'CWT_suggested'", "unknown variant `CWT_suggested`, expected `cwt_suggested`"},
      {"policy = { cwt_suggested = {} }", "ok"},
  };
  for (const auto& c : cases) {
    // Each row supplies just the body of an entry; the header is added here.
    const std::string text = fmt::format("[[resolutions]]\n{}\n", c.entry);
    EXPECT_EQ(error_of(text), c.message) << c.entry;
  }
  // An empty entry reads as one default ResolutionEntry. The rule that exactly one action must be
  // set is applied when a project is loaded, not here.
  EXPECT_EQ(read_ok("[[resolutions]]\n").resolutions, std::vector<ResolutionEntry>(1));
}

TEST(ProjectRecords, CultureGuiAndRepairTables) {
  // Accepted rows mark the limit of what reading checks. A rename from a to a, the digest `S`, an
  // empty edit list and the mode `window` all read well, although the validate() methods refuse
  // them for cultures and gui.
  const struct {
    std::string_view text;
    std::string_view message;
  } cases[] = {
      {"[[cultures.renames]]\nfrom='a'\nto='b'\nmod='m'\nfile='f'", "missing field `sha256`"},
      {"[[cultures.renames]]\nfrom='a'\nto='b'\nmod='m'\nfile='f'\nsha256='S'\nnote='x'",
       "unknown field `note`, expected one of `from`, `to`, `mod`, `file`, `sha256`"},
      {"[[cultures.renames]]\nfrom='a'\nto='a'\nmod='m'\nfile='f'\nsha256='S'", "ok"},
      {"[[cultures.repairs]]\nmod='m'\nfile='f'\nsha256='s'", "missing field `edits`"},
      {"[[cultures.repairs]]\nmod='m'\nfile='f'\nsha256='s'\nedits=[]", "ok"},
      {"cultures = { renames = [['a', 'b']] }", "invalid length 2, expected struct CultureRenameEntry with 5 elements"},
      {"cultures = { x = 1 }", "unknown field `x`, expected one of `renames`, `repairs`, `parameters`"},
      {"[[cultures.parameters]]\nmod='m'\nfile='events/a.txt'\ncallee='c'\nparameter='p'\nvalue='v'",
       "missing field `follow_rename`"},
      {"[[cultures.parameters]]\nmod='m'\nfile='events/a.txt'\ncallee='c'\nparameter='p'\nvalue='v'\n"
       "follow_rename='yes'",
       "invalid type: string \"yes\", expected a boolean"},
      {"[[cultures.parameters]]\nmod='m'\nfile='events/a.txt'\ncallee='c'\nparameter='p'\nvalue='v'\n"
       "follow_rename=true\nline=3",
       "unknown field `line`, expected one of `mod`, `file`, `callee`, `parameter`, `value`, `follow_rename`"},
      {"[[cultures.parameters]]\nmod='m'\nfile='events/a.txt'\ncallee='c'\nparameter='p'\nvalue='v'\n"
       "follow_rename=false",
       "ok"},
      {"[gui]\nmode = 'Decisions'", "unknown variant `Decisions`, expected one of `decisions`, `window`, `mixed`"},
      {"[gui]\nmode = 'window'", "ok"},
      {"[[gui.text]]\nkey = 'k'", "missing field `text`"},
      {"gui = { text = [[]] }", "invalid length 0, expected struct GuiTextOverride with 3 elements"},
      {"gui = { text = [['k']] }", "invalid length 2, expected struct GuiTextOverride with 3 elements"},
      {"gui = { text = [['k', 'english']] }", "invalid length 2, expected struct GuiTextOverride with 3 elements"},
      {"gui = { visibility = [['m', 'b']] }", "invalid length 2, expected struct GuiVisibilityOverride with 3 elements"},
      {"gui = { look = 1 }", "unknown field `look`, expected one of `mode`, `text`, `visibility`"},
      {"[[repairs]]\nmod='m'\nfile='f'\nsha256='s'", "missing field `edits`"},
      {"[[repairs]]\nmod='m'\nfile='f'\nsha256='s'\nedits=[{start=-1, end=0, expected='', replacement=''}]",
       "invalid value: integer `-1`, expected u64"},
      {"[[repairs]]\nmod='m'\nfile='f'\nsha256='s'\nedits=[[1, 2, 'x']]",
       "invalid length 3, expected struct SourceEdit with 4 elements"},
      {"repairs = [['m', 'f']]", "invalid length 2, expected struct SourceRepairEntry with 4 elements"},
      {"[[repairs]]\nmod='m'\nfile='f'\nsha256='s'\nedits=[]\nnote=1",
       "unknown field `note`, expected one of `mod`, `file`, `sha256`, `edits`"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;
  // In the array form of a text override the language comes second and cannot be skipped, though
  // it is optional in a table. Two elements leave the required text without a value, which is why
  // ['k', 'english'] fails above.
  const RawProject raw = read_ok("gui = { text = [['k', 'english', 'T']], visibility = [['m', 'b', 't = yes']] }");
  EXPECT_EQ(raw.gui.text, (std::vector<gui::GuiTextOverride>{{"k", "english", "T"}}));
  EXPECT_EQ(raw.gui.visibility[0].trigger, "t = yes");
}

// Two mod entries are given so that the index matters: the fault is in the second, which is
// mods[1] when counting from zero.
TEST(ProjectRecords, ErrorsCarryTheKeyChainAndPosition) {
  const auto raw = read_raw_project("[project]\ngame = 'eu4'\n\n[[project.mods]]\n\n[[project.mods]]\nposition = -1\n");
  ASSERT_FALSE(raw);
  EXPECT_EQ(raw.error().dotted_path(), "project.mods[1].position");
  // Lines and columns count from one. The value is on the seventh line, blank lines included, and
  // starts after the eleven characters of `position = `, at column 12.
  EXPECT_EQ(raw.error().range()->begin, (platform::toml::SourcePosition{7, 12}));
}

}  // namespace
}  // namespace kelm::project
