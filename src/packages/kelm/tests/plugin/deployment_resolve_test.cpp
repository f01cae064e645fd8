/*
 * Checks the way from an installed store and a user's selections to an ordered, launchable
 * deployment, and the merging of a plug-in's configuration with its defaults. The helpers build
 * packages in memory, pass them through store::validate and store::install, and may then alter the
 * installed directory. resolve reads that directory back, so damage done after the install has to
 * show up as an error. Error texts are compared whole, which also pins which check speaks first
 * when several could.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "package_builder.h"
#include "kelm/plugin/deployment/effective_config.h"
#include "kelm/plugin/deployment/resolve.h"
#include "kelm/plugin/store/install.h"
#include "testing/temp_dir.h"

namespace kelm::plugin::deployment {
namespace {

namespace fs = std::filesystem;
using selection::Selection;
using testing::bytes_of;

platform::semver::Version version_of(std::string_view text) { return platform::semver::Version::parse(text).value(); }

planner::PlanTarget eu4_target() { return {"eu4", "windows-x86_64", version_of("1.37.0")}; }

// The version is fixed at 1.0.0 because install_plugin writes that version into each manifest; a
// selection of another version would not match.
Selection chosen(std::string id, bool enabled = true, std::map<std::string, selection::ConfigValue> config = {}) {
  return {std::move(id), version_of("1.0.0"), enabled, std::move(config)};
}

// Installs a package of `files` and returns its version directory.
fs::path install_files(const fs::path& store, std::vector<store::PackageFile> files) {
  auto package = store::validate(std::move(files));
  if (!package) {
    // ASSERT_ macros cannot be used in a function that returns a value, so the failure is recorded
    // here and an empty path returned.
    ADD_FAILURE() << store::debug_list(package.error());
    return {};
  }
  const auto installed = store::install(store, *package);
  // GoogleTest evaluates the streamed text only when the check fails, so error() is not touched
  // after a successful install.
  EXPECT_TRUE(installed) << installed.error().display();
  return installed->path;
}

// A native plug-in `id` whose entry DLL is bin/{id}.dll, with `extra` manifest text and files.
fs::path install_plugin(const fs::path& store, const std::string& id, const std::string& extra = "",
                        std::vector<store::PackageFile> more = {}) {
  const std::string dll = "bin/" + id + ".dll";
  // The manifest names the same `dll` path under which the image is packed, so the entry DLL is
  // found when the package is validated. For id fonts both are bin/fonts.dll.
  std::vector<store::PackageFile> files = {{"kelm-plugin.toml", bytes_of(testing::manifest_text(id, "1.0.0", dll, extra))},
                                           {dll, testing::pe_image()}};
  for (auto& file : more) files.push_back(std::move(file));
  return install_files(store, std::move(files));
}

// The temporary stream is closed at the end of the statement, so the bytes are on disk before
// resolve reads them. Binary mode keeps line ends as given.
void overwrite(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

// The digest is computed from `content`, so a package holding the same bytes passes validation,
// and a later change to the file no longer matches it. Single quotes make TOML literal strings, in
// which a backslash is not an escape.
std::string listed(const std::string& path, std::string_view content) {
  return "[[files]]\npath = '" + path + "'\nsha256 = '" + platform::hash::sha256_hex(content) + "'\n";
}

// The manifest is valid enough to install, and two things in it matter to the cases below: the
// process_attach phase, which resolve refuses, and the range 1 to 10 of `level`, which lets a case
// pass or fail the configuration check before that.
const std::string kLegacyAttach = R"(schema = 1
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
phase = "process_attach"
[status]
export = "state"
mode = "sync"
values = []
[config.level]
type = "int"
default = 1
min = 1
max = 10
)";

TEST(Resolve, FromTheStoreToALaunchableOrder) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& store)> fill;
    std::vector<Selection> selections;
    std::string error;                // empty: resolves
    std::vector<std::string> plugins;  // the ids in load order, when it resolves
  };
  const std::vector<Case> cases = {
      {"no enabled selection", [](const fs::path&) {}, {chosen("ghost", false)}, "", {}},
      {"disabled selections are ignored, even repeating an enabled id",
       [](const fs::path& s) { install_plugin(s, "fonts"); },
       {chosen("fonts"), chosen("fonts", false), chosen("ghost", false)},
       "",
       {"fonts"}},
      {"an id enabled twice", [](const fs::path& s) { install_plugin(s, "fonts"); }, {chosen("fonts"), chosen("fonts")},
       "duplicate selection fonts", {}},
      {"nothing installed", [](const fs::path&) {}, {chosen("fonts")},
       "fonts 1.0.0: expected one installed artifact, found 0 (import the selected release or remove ambiguity)", {}},
      {"two directories of one version",
       [](const fs::path& s) {
         // The two packages share id and version and differ in one byte of data.txt, so they are
         // kept as two artifacts and the selection fits both.
         install_plugin(s, "fonts", "", {{"data.txt", bytes_of("a")}});
         install_plugin(s, "fonts", "", {{"data.txt", bytes_of("b")}});
       },
       {chosen("fonts")},
       "fonts 1.0.0: expected one installed artifact, found 2 (import the selected release or remove ambiguity)",
       {}},
      {"a listed file changed",
       [](const fs::path& s) {
         // The file is listed in the manifest, so the error can name it. The new text has the same
         // length as the old, so a comparison of sizes would not notice the change.
         const fs::path dir = install_plugin(s, "fonts", listed("data.txt", "abc"), {{"data.txt", bytes_of("abc")}});
         overwrite(dir / "data.txt", "abd");
       },
       {chosen("fonts")},
       R"(fonts: [DigestMismatch { path: "data.txt" }])",
       {}},
      {"an unlisted file changed",
       [](const fs::path& s) {
         // Here the manifest does not list the file, so the change shows only in the identity of
         // the whole artifact and the message names no path.
         const fs::path dir = install_plugin(s, "fonts", "", {{"notes.txt", bytes_of("abc")}});
         overwrite(dir / "notes.txt", "abd");
       },
       {chosen("fonts")},
       "fonts: installed artifact identity changed",
       {}},
      {"a link inside the artifact",
       [](const fs::path& s) {
         // The target lies inside the artifact, yet a link is refused whatever it points to.
         const fs::path dir = install_plugin(s, "fonts", "", {{"notes.txt", bytes_of("abc")}});
         fs::create_symlink(dir / "notes.txt", dir / "link.txt");
       },
       {chosen("fonts")},
       "fonts: package links are not supported",
       {}},
      {"a link out of the artifact",
       [](const fs::path& s) {
         // A target outside the artifact gets a different message from a link that stays inside
         // it.
         const fs::path dir = install_plugin(s, "fonts");
         overwrite(s / "outside.txt", "x");
         fs::create_symlink(s / "outside.txt", dir / "link.txt");
       },
       {chosen("fonts")},
       "fonts: package file escapes the installed artifact",
       {}},
      {"an unlisted DLL collides with another plug-in's DLL of that name",
       [](const fs::path& s) {
         // Both DLLs sit in lib/ of their own package, but the collision is reported by bare file
         // name. The entry DLLs a.dll and b.dll do not clash.
         install_plugin(s, "a", "", {{"lib/shared.dll", bytes_of("one")}});
         install_plugin(s, "b", "", {{"lib/shared.dll", bytes_of("two")}});
       },
       {chosen("a"), chosen("b")},
       R"(plugin plan is not launchable: [FileCollision { path: "shared.dll", ids: ["a", "b"] }])",
       {}},
      {"process_attach refused after its configuration passed",
       [](const fs::path& s) {
         // With level 3 inside 1 to 10 the configuration passes, so the refusal of the phase is
         // what gets reported.
         install_files(s, {{"kelm-plugin.toml", bytes_of(kLegacyAttach)}, {"old.dll", testing::pe_image()}});
       },
       {chosen("old", true, {{"level", std::int64_t{3}}})},
       "old: process_attach is not verified by this host",
       {}},
      {"configuration checked before the phase",
       [](const fs::path& s) {
         // The same package with level 11, one above the maximum: the configuration error comes
         // out first and the phase is not mentioned.
         install_files(s, {{"kelm-plugin.toml", bytes_of(kLegacyAttach)}, {"old.dll", testing::pe_image()}});
       },
       {chosen("old", true, {{"level", std::int64_t{11}}})},
       "old: invalid configuration field level",
       {}},
      {"a plan that is not launchable",
       [](const fs::path& s) { install_plugin(s, "a", "[[depends]]\nid = 'ghost'\n"); },
       {chosen("a")},
       R"(plugin plan is not launchable: [Dependency { id: "a", requires: "ghost *", reason: "not enabled or not resolvable" }])",
       {}},
      {"load order from the plan",
       [](const fs::path& s) {
         // a is selected first but depends on b, so the plan must turn the selection order round.
         install_plugin(s, "a", "[[depends]]\nid = 'b'\n");
         install_plugin(s, "b");
       },
       {chosen("a"), chosen("b")},
       "",
       {"b", "a"}},
  };
  for (const Case& c : cases) {
    // Each case gets a store of its own, so artifacts installed or damaged by one cannot be found
    // by the next.
    testing::TempDir t;
    const fs::path store = t / "store";
    fs::create_directories(store);
    c.fill(store);
    const auto deployment = resolve(eu4_target(), store, c.selections);
    if (!c.error.empty()) {
      ASSERT_FALSE(deployment) << c.name;
      EXPECT_EQ(deployment.error(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(deployment) << c.name << ": " << deployment.error();
    EXPECT_EQ(deployment->game_version, "1.37.0");
    EXPECT_TRUE(deployment->plan.launchable());
    std::vector<std::string> ids;
    for (const auto& plugin : deployment->plugins) ids.push_back(plugin.package.manifest.plugin.id);
    EXPECT_EQ(ids, c.plugins) << c.name;
  }
}

TEST(Resolve, ResolvedPluginsCarryTheirPackageAndConfiguration) {
  testing::TempDir t;
  const std::string extra = "[config.level]\ntype = 'int'\ndefault = 1\n[config.on]\ntype = 'bool'\n";
  // A kelm-plugin.toml below the root is an ordinary file: its text is no manifest, and it must
  // come through as content without being read as one.
  install_plugin(t / "store", "fonts", extra, {{"sub/kelm-plugin.toml", bytes_of("nested")}});
  const auto deployment = resolve(eu4_target(), t / "store", std::vector{chosen("fonts", true, {{"on", true}})});
  ASSERT_TRUE(deployment) << deployment.error();
  ASSERT_EQ(deployment->plugins.size(), 1u);
  // level comes from the manifest's default and on from the selection, merged into one object.
  EXPECT_EQ(deployment->plugins[0].config.dump(), R"({"level":1,"on":true})");
  std::vector<std::string> paths;
  for (const auto& file : deployment->plugins[0].package.files) paths.push_back(file.path);
  // Sorting leaves the order of the files out of the check.
  std::ranges::sort(paths);
  EXPECT_EQ(paths, (std::vector<std::string>{"bin/fonts.dll", "kelm-plugin.toml", "sub/kelm-plugin.toml"}));
}

TEST(EffectiveConfig, DefaultsWithTheSelectionsValuesChecked) {
  const auto manifest = manifest::Manifest::parse(testing::manifest_text(
      "p", "1.0.0", "bin/p.dll",
      "[config.level]\ntype = 'int'\ndefault = 5\nmin = 1\nmax = 10\n[config.on]\ntype = 'bool'\n"
      "[config.name]\ntype = 'string'\ndefault = 'x'\n"));
  ASSERT_TRUE(manifest) << manifest.error().display();
  struct Case {
    std::string config;
    std::string expected;  // the effective configuration, or the message
  };
  // Both ends of the range belong to it: 1 and 10 pass, 0 and 11 do not. A bool without a default
  // becomes false, and an explicit null is refused, not read as a missing value.
  // 18446744073709551615 is the largest unsigned 64-bit number and does not fit a signed one.
  const Case cases[] = {
      {"{}", R"({"level":5,"name":"x","on":false})"},
      {R"({"level":1,"on":true})", R"({"level":1,"name":"x","on":true})"},
      {R"({"level":10})", R"({"level":10,"name":"x","on":false})"},
      {"[]", "p: configuration must be a JSON object"},
      {"3", "p: configuration must be a JSON object"},
      {R"({"x":1})", "p: unknown configuration field x"},
      {R"({"level":2.5})", "p: invalid configuration field level"},
      {R"({"on":null})", "p: invalid configuration field on"},
      {R"({"level":0})", "p: invalid configuration field level"},
      {R"({"level":11})", "p: invalid configuration field level"},
      {R"({"level":18446744073709551615})", "p: invalid configuration field level"},
      {R"({"name":1})", "p: invalid configuration field name"},
  };
  for (const Case& c : cases) {
    const auto result = effective_config(*manifest, nlohmann::json::parse(c.config));
    EXPECT_EQ(result ? result->dump() : result.error(), c.expected) << c.config;
  }
  // The manifest reader refuses such a range; a manifest made otherwise still admits nothing.
  manifest::Manifest upside_down = *manifest;
  // With minimum 9 and maximum 1 no number can satisfy both ends. The configuration passed is
  // empty, so even the manifest's own default of 5 has to be refused.
  std::get<manifest::IntField>(upside_down.config.at("level")).min = 9;
  std::get<manifest::IntField>(upside_down.config.at("level")).max = 1;
  const auto result = effective_config(upside_down, nlohmann::json::object());
  EXPECT_EQ(result ? result->dump() : result.error(), "p: invalid configuration field level");
}

}  // namespace
}  // namespace kelm::plugin::deployment
