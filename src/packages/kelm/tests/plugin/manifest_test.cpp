#include "kelm/plugin/manifest/manifest.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "kelm/plugin/manifest/package_path.h"

namespace kelm::plugin::manifest {
namespace {

constexpr std::string_view kMinimal = R"(schema = 1
plugin = { id = "fonts", name = "Fonts", version = "0.1.4-experimental" }
target = { platform = "windows-x86_64", game = "eu4", game_versions = "=1.37.5", abi_major = 1 }
entry = { kind = "native", path = "plugins\\Fonts.DLL", phase = "entry" }
)";

std::string with(std::string_view extra) { return std::string(kMinimal) + std::string(extra); }

std::string read_error(std::string_view text) {
  const auto m = Manifest::from_toml_str(text);
  return m ? "ok" : m.error().message();
}

std::string parse_error(std::string_view text) {
  const auto m = Manifest::parse(text);
  return m ? "ok" : m.error().display();
}

TEST(ManifestRead, MinimalManifestAndDefaults) {
  const auto m = Manifest::from_toml_str(kMinimal);
  ASSERT_TRUE(m) << m.error().display();
  EXPECT_TRUE(m->files.empty());
  EXPECT_TRUE(m->config.empty());
  EXPECT_FALSE(m->status);
  EXPECT_EQ(m->lifecycle, (Lifecycle{false, false, false}));
  EXPECT_FALSE(m->plugin.license);
  EXPECT_TRUE(m->plugin.authors.empty());
  EXPECT_EQ(Manifest::from_toml_str(with("[lifecycle]\n"))->lifecycle, (Lifecycle{true, false, false}));
  EXPECT_EQ(Manifest::from_toml_str(with("lifecycle = []\n"))->lifecycle, (Lifecycle{true, false, false}));
  const auto dep = Manifest::from_toml_str(with("[[depends]]\nid = 'other'\n"));
  EXPECT_EQ(dep->depends[0].version, platform::semver::VersionReq::any());
  const auto target = Manifest::from_toml_str(
      "schema = 1\nplugin = ['p', 'P', '1.0.0']\ntarget = ['windows-x86_64', 'eu4', '=1.37.5']\n"
      "entry = ['native', 'p.dll', 'entry']\n");
  ASSERT_TRUE(target) << target.error().display();
  EXPECT_FALSE(target->target.abi_major);
}

TEST(ManifestRead, RefusesWithTheReadersMessages) {
  constexpr std::string_view kRootNames =
      "one of `schema`, `plugin`, `target`, `entry`, `files`, `depends`, `conflicts`, `load_after`, "
      "`load_before`, `lifecycle`, `config`, `writes`, `status`";
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "missing field `schema`"},
      {with("Schema = 1\n"), fmt::format("unknown field `Schema`, expected {}", kRootNames)},
      {"aaa = 1\nschema = 'x'", fmt::format("unknown field `aaa`, expected {}", kRootNames)},
      {"zzz = 1\nschema = 'x'", "invalid type: string \"x\", expected u32"},
      {"schema = -1", "invalid value: integer `-1`, expected u32"},
      {"schema = 4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"schema = 1\nplugin = { id = 'a', name = 'b', version = '1.0.0', homepage = 'x' }",
       "unknown field `homepage`, expected one of `id`, `name`, `version`, `authors`, `license`, `description`"},
      {"schema = 1\nplugin = { id = 'a', name = 'b', version = '1.0' }",
       "unexpected end of input while parsing patch version number"},
      {"schema = 1\ntarget = {}", "missing field `platform`"},
      {"schema = 1\ntarget = ['windows-x86_64']", "invalid length 1, expected struct Target with 4 elements"},
      {"schema = 1\ntarget = { platform = 'w', game = 'eu4', game_versions = '*', abi_major = -1 }",
       "invalid value: integer `-1`, expected u32"},
      {"schema = 1\nentry = { kind = 'Native', path = 'p.dll', phase = 'entry' }",
       "unknown variant `Native`, expected `legacy` or `native`"},
      {"schema = 1\nentry = { kind = { native = {} }, path = 'p.dll' }", "missing field `phase`"},
      {"schema = 1\nentry = { phase = 'entry' }", "missing field `kind`"},
      {"schema = 1\nentry = { kind = {}, path = 'p.dll', phase = 'entry' }", "wanted exactly 1 element, found 0 elements"},
      {"schema = 1\nentry = { kind = 3, path = 'p.dll', phase = 'entry' }", "wanted string or table"},
      {"schema = 1\nentry = ['native', 'p.dll']", "invalid length 2, expected struct Entry with 3 elements"},
      {"schema = 1\nfiles = [{ path = 'a', sha256 = 'b', size = 1 }]", "unknown field `size`, expected `path` or `sha256`"},
      {"schema = 1\nstatus = { export = 'e', mode = 'export', values = [] }", "unknown variant `export`, expected `sync` or `poll`"},
      {"schema = 1\nstatus = { export = 'e', mode = 'sync' }", "missing field `values`"},
      {"schema = 1\nstatus = { export = 'e', mode = 'sync', values = [], extra = 1 }",
       "unknown field `extra`, expected one of `export`, `mode`, `timeout_ms`, `pending`, `values`"},
      {"schema = 1\nstatus = { export = 'e', mode = 'sync', pending = [2147483648], values = [] }",
       "invalid value: integer `2147483648`, expected i32"},
      {"schema = 1\nstatus = { export = 'e', mode = 'sync', timeout_ms = -1, values = [] }",
       "invalid value: integer `-1`, expected u64"},
      {"schema = 1\nwrites = ['fonts']", "unknown variant `fonts`, expected `font_cache` or `plugin_dir`"},
      {"schema = 1\ndepends = [{ id = 'x', version = 'one' }]", "unexpected character 'o' while parsing major version number"},
      {"schema = 1\n[config.a]\ndefault = 1", "missing field `type`"},
      {"schema = 1\n[config.a]\ntype = 'float'", "unknown variant `float`, expected one of `bool`, `int`, `string`"},
      {"schema = 1\n[config.a]\ntype = 'Bool'", "unknown variant `Bool`, expected one of `bool`, `int`, `string`"},
      {"schema = 1\nconfig = { a = 1 }", "invalid type: integer `1`, expected internally tagged enum ConfigField"},
      {"schema = 1\nconfig = { a = [] }", "missing field `type`"},
      {"schema = 1\nconfig = { a = 1979-05-27 }", "missing field `type`"},
      {"schema = 1\n[config.a]\ntype = 'int'\ndefault = 1.0", "invalid type: floating point `1.0`, expected i64"},
      {"schema = 1\n[config.a]\ntype = 'bool'\ndefault = 'yes'", "invalid type: string \"yes\", expected a boolean"},
      {"schema = 1\n[config.a]\ntype = 'bool'\nadapter = { ini = 'a.ini', section = 's' }", "missing field `key`"},
      {"schema = 1\n[config.a]\ntype = 'bool'\nadapter = { ini = 'a.ini', section = 's', key = 'k', x = 1 }",
       "unknown field `x`, expected one of `ini`, `section`, `key`"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.message) << c.text;
}

TEST(ManifestRead, ConfigFieldsTaggedWhereverTheTypeStands) {
  const auto m = Manifest::from_toml_str(with(
      "[config.zeta]\ndefault = 5\nmin = 0\ntype = 'int'\nextra = { any = [1] }\n"
      "[config.alpha]\ntype = 'bool'\nmin = 3\n"
      "[config.mid]\ntype = 'string'\n"
      "[config.arr]\nx = 1\n"));
  ASSERT_FALSE(m);  // `arr` has no type
  const auto ok = Manifest::from_toml_str(with(
      "[config.zeta]\ndefault = 5\nmin = 0\ntype = 'int'\nextra = { any = [1] }\n"
      "[config.alpha]\ntype = 'bool'\nmin = 3\n"
      "[config.mid]\ntype = 'string'\n"
      "[config]\narr = ['int', 7, -1]\n"));
  ASSERT_TRUE(ok) << ok.error().display();
  ASSERT_EQ(ok->config.size(), 4u);
  EXPECT_EQ(ok->config.begin()->first, "alpha");
  EXPECT_EQ(std::get<IntField>(ok->config.at("zeta")), (IntField{5, 0, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(std::get<BoolField>(ok->config.at("alpha")), BoolField{});
  EXPECT_EQ(std::get<StringField>(ok->config.at("mid")), StringField{});
  EXPECT_EQ(std::get<IntField>(ok->config.at("arr")), (IntField{7, -1, std::nullopt, std::nullopt, std::nullopt}));
}

TEST(ManifestParse, ChecksInOrder) {
  const std::string legacy = R"(schema = 1
[plugin]
id = "old"
name = "Old"
version = "1.0.0"
[target]
platform = "windows-x86_64"
game = "eu4"
game_versions = "*"
[entry]
kind = "legacy"
path = "old.dll"
phase = "deferred"
)";
  const std::string poll = legacy + "[status]\nexport = 'state'\nmode = 'poll'\ntimeout_ms = 30000\npending = [0]\n"
                                    "values = [{ value = 1, state = 'active' }, { value = -1, state = 'refused', reason = 'r' }]\n";
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {with(""), "ok"},
      {"schema = 2\n" + with("").substr(11), "manifest schema 2 is not supported (this build reads 1)"},
      {"schema = 'x'\n", "could not parse manifest: TOML parse error at line 1, column 10, in `schema`\n  |\n1 | schema = 'x'\n  |          ^^^\ninvalid type: string \"x\", expected u32"},
      {poll, "ok"},
      {legacy, "invalid manifest: old: a legacy plugin must declare a [status] rule"},
      {with("[status]\nexport = 'e'\nmode = 'sync'\nvalues = []\n"), "invalid manifest: fonts: invalid legacy status export"},
      {legacy + "[status]\nexport = ''\nmode = 'sync'\nvalues = []\n", "invalid manifest: old: invalid legacy status export"},
      {legacy + "[status]\nexport = 'é'\nmode = 'sync'\nvalues = []\n", "invalid manifest: old: invalid legacy status export"},
      {legacy + "[status]\nexport = 'e'\nmode = 'sync'\nvalues = []\n", "ok"},
      {legacy + "[status]\nexport = 'e'\nmode = 'poll'\nvalues = []\n",
       "invalid manifest: old: polling requires a bounded timeout and pending values"},
      {legacy + "[status]\nexport = 'e'\nmode = 'poll'\ntimeout_ms = 120001\npending = [0]\nvalues = []\n",
       "invalid manifest: old: polling requires a bounded timeout and pending values"},
      {legacy + "[status]\nexport = 'e'\nmode = 'poll'\ntimeout_ms = 120000\npending = [0, 0]\nvalues = [{ value = 0, state = 'unknown' }]\n", "ok"},
      {legacy + "[status]\nexport = 'e'\nmode = 'sync'\nvalues = [{ value = 1, state = 'active' }, { value = 1, state = 'failed' }]\n",
       "invalid manifest: old: invalid legacy status mapping"},
      {legacy + "[status]\nexport = 'e'\nmode = 'sync'\nvalues = [{ value = 1, state = 'Active' }]\n",
       "invalid manifest: old: invalid legacy status mapping"},
      {with("[target2]\n"), "could not parse manifest: TOML parse error at line 5, column 2, in `target2`\n  |\n5 | [target2]\n  |  ^^^^^^^\nunknown field `target2`, expected one of `schema`, `plugin`, `target`, `entry`, `files`, `depends`, `conflicts`, `load_after`, `load_before`, `lifecycle`, `config`, `writes`, `status`"},
      {std::string(kMinimal).replace(kMinimal.find(", abi_major = 1"), 15, ""),
       "invalid manifest: fonts: a native plugin must declare target.abi_major"},
      {with("[[depends]]\nid = 'fonts'\n"), "invalid manifest: fonts depends on itself"},
      {with("[[conflicts]]\nid = 'fonts'\n"), "invalid manifest: fonts conflicts with itself"},
      {with("load_after = ['fonts']\n"), "ok"},
      {with("[config.a]\ntype = 'int'\ndefault = 5\nmin = 0\nmax = 3\n"), "invalid manifest: fonts: invalid default or bounds for a"},
      {with("[config.a]\ntype = 'int'\ndefault = 3\nmin = 4\nmax = 3\n"), "invalid manifest: fonts: invalid default or bounds for a"},
      {with("[config.a]\ntype = 'bool'\nadapter = { ini = 'cfg/X.Dll', section = 's', key = 'k' }\n"),
       "invalid manifest: fonts: INI adapter destination for a must not be a DLL"},
      {with("[config.a]\ntype = 'bool'\nadapter = { ini = '/a.ini', section = 's', key = 'k' }\n"),
       "invalid manifest: fonts: unsafe INI adapter path for a"},
      {with("[config.a]\ntype = 'bool'\nadapter = { ini = '', section = 's', key = 'k' }\n"),
       "invalid manifest: fonts: unsafe INI adapter path for a"},
      {with("[[files]]\npath = 'ok.txt'\nsha256 = 'x'\n[[files]]\npath = '../x.dll'\nsha256 = 'x'\n"),
       "invalid manifest: unsafe path in package: ../x.dll"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.message) << c.text;
  const auto bad_entry = std::string(kMinimal).replace(kMinimal.find("plugins\\\\Fonts.DLL"), 18, "p.dll.txt");
  EXPECT_EQ(parse_error(bad_entry), "invalid manifest: fonts: entry must be a DLL path");
  EXPECT_EQ(Manifest::parse(kMinimal)->entry.path, "plugins/Fonts.DLL");
}

TEST(PackagePath, TheRuleAndPluginIds) {
  for (const char* bad : {"../x.dll", "/x.dll", "D:x.dll", "a//x.dll", "./x.dll", "dir./x.dll", "con.dll", "aux/x.dll",
                          "x?.dll", "caf\xC3\xA9.dll", "", "a /x.dll", "x\x01.dll", "LPT9.txt"})
    EXPECT_FALSE(normalize_package_path(bad)) << bad;
  for (const char* good : {"com0.dll", "console/x.dll", "a..b/x.dll", "COM10.dll"}) EXPECT_TRUE(normalize_package_path(good)) << good;
  EXPECT_EQ(normalize_package_path("a\\b\\c.dll"), "a/b/c.dll");
  for (const std::string& good : {std::string("a"), std::string(256, 'x'), std::string("x..y"), std::string("-lead")})
    EXPECT_TRUE(is_safe_plugin_id(good)) << good;
  for (const std::string& bad : {std::string(257, 'x'), std::string(".a"), std::string("a."), std::string("a b"),
                                 std::string("nul"), std::string("com1.tools"), std::string()})
    EXPECT_FALSE(is_safe_plugin_id(bad)) << bad;
  EXPECT_EQ(parse_error(std::string(kMinimal).replace(kMinimal.find("\"fonts\""), 7, "\"com1.tools\"")),
            "invalid manifest: plugin id must be a safe identifier of 1..256 ASCII bytes");
}

TEST(ManifestWrite, EveryKeyReadsBackEqual) {
  const std::string text = R"(schema = 1
load_before = ["z"]
writes = ["plugin_dir", "font_cache", "plugin_dir"]
load_after = ["a", "b"]
[plugin]
id = "full"
name = "Full \"Plugin\""
version = "2.0.0-rc.1+b.5"
authors = ["A", "B"]
license = "MIT"
description = "all keys"
[target]
platform = "windows-x86_64"
game = "eu4"
game_versions = ">=1.37.0, <1.38.0"
abi_major = 1
[entry]
kind = "legacy"
path = "bin/full.dll"
phase = "process_attach"
[[files]]
path = "bin/full.dll"
sha256 = "ABCDEF"
[[depends]]
id = "dep"
[[conflicts]]
id = "bad"
version = "=1.0.0"
reason = "crashes"
[[conflicts]]
id = "worse"
[lifecycle]
runtime_toggle = true
[config.size]
type = "int"
default = -3
min = -10
description = "how big"
adapter = { ini = "cfg/full.ini", section = "main", key = "size" }
[config.on]
type = "bool"
default = true
[config.label]
type = "string"
default = "x"
[status]
export = "full_state"
mode = "poll"
timeout_ms = 500
pending = [0, -1]
values = [{ value = 1, state = "active" }, { value = 2, state = "failed", reason = "no" }]
)";
  const auto m = Manifest::from_toml_str(text);
  ASSERT_TRUE(m) << m.error().display();
  const std::string written = m->to_toml_string();
  const auto back = Manifest::from_toml_str(written);
  ASSERT_TRUE(back) << back.error().display() << "\n" << written;
  EXPECT_EQ(*back, *m) << written;
  EXPECT_TRUE(written.starts_with("schema = 1\nfiles = [") == false) << written;
  EXPECT_LT(written.find("\nplugin = "), written.find("\ntarget = "));
  EXPECT_LT(written.find("\nfiles = "), written.find("\ndepends = "));
  EXPECT_NE(written.find("version = \"*\""), std::string::npos);  // the default requirement
  Manifest minimal = Manifest::from_toml_str(kMinimal).value();
  const std::string plain = minimal.to_toml_string();
  EXPECT_EQ(plain.find("[status]"), std::string::npos);
  EXPECT_NE(plain.find("files = []"), std::string::npos);
  EXPECT_EQ(Manifest::from_toml_str(plain).value(), minimal);
}

TEST(ManifestWrite, KeysInDeclarationOrderAndAbsentOptionalsLeftOut) {
  const auto m = Manifest::from_toml_str(with(
      "writes = ['font_cache']\nload_before = ['z']\n[[conflicts]]\nid = 'bad'\n[config.size]\ntype = 'int'\n"
      "[lifecycle]\nruntime_config = true\n"));
  ASSERT_TRUE(m) << m.error().display();
  const std::string written = m->to_toml_string();
  std::size_t last = 0;
  for (const char* key : {"plugin", "target", "entry", "files", "depends", "conflicts", "load_after", "load_before",
                          "lifecycle", "config", "writes"}) {
    const std::size_t at = written.find(fmt::format("\n{} = ", key));
    ASSERT_NE(at, std::string::npos) << key << "\n" << written;
    EXPECT_GT(at, last) << key << "\n" << written;
    last = at;
  }
  EXPECT_TRUE(written.starts_with("schema = 1\n")) << written;
  for (const char* absent : {"status", "license", "description", "reason", "min", "max", "adapter"})
    EXPECT_EQ(written.find(absent), std::string::npos) << absent << "\n" << written;
  EXPECT_EQ(Manifest::from_toml_str(written).value(), *m);

  Manifest with_status = *m;
  with_status.status = StatusRule{"state", StatusMode::Sync, 0, {}, {}};
  const std::string status_written = with_status.to_toml_string();
  EXPECT_GT(status_written.find("[status]"), status_written.find("\nwrites = ")) << status_written;
  EXPECT_EQ(Manifest::from_toml_str(status_written).value(), with_status);
}

TEST(ManifestDefaults, ConfigObjectInNameOrder) {
  const auto m = Manifest::parse(with(
      "[config.zeta]\ntype = 'bool'\ndefault = true\n"
      "[config.alpha]\ntype = 'int'\ndefault = -5\nmin = -10\n"
      "[config.mid]\ntype = 'string'\ndefault = 'x'\n"
      "[config.blank]\ntype = 'string'\n"));
  ASSERT_TRUE(m) << m.error().display();
  EXPECT_EQ(m->default_config().dump(), R"({"alpha":-5,"blank":"","mid":"x","zeta":true})");
  const auto none = Manifest::parse(kMinimal);
  EXPECT_EQ(none->default_config().dump(), "{}");
}

}  // namespace
}  // namespace kelm::plugin::manifest
