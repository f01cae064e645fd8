#include "kelm/plugin/planner/plan.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

namespace kelm::plugin::planner {
namespace {

using platform::semver::Version;

// One installed plug-in, written as the manifest text a package would carry.
struct Installed {
  std::string id;
  std::string version = "1.0.0";
  std::string phase = "entry";
  std::string kind = "native";
  std::string entry;  // "{id}.dll" when empty
  std::string target = R"(platform = "windows-x86_64", game = "eu4", game_versions = "*")";
  std::string extra;  // relations and files
};

manifest::Manifest installed_manifest(const Installed& p) {
  const std::string text = fmt::format(
      "schema = 1\nplugin = {{ id = \"{}\", name = \"{}\", version = \"{}\" }}\ntarget = {{ {} }}\n"
      "entry = {{ kind = \"{}\", path = '{}', phase = \"{}\" }}\n{}",
      p.id, p.id, p.version, p.target, p.kind, p.entry.empty() ? p.id + ".dll" : p.entry, p.phase, p.extra);
  auto m = manifest::Manifest::from_toml_str(text);
  EXPECT_TRUE(m) << text << "\n" << m.error().display();
  return m.value_or(manifest::Manifest{});
}

// "id version" chooses and enables; a leading "-" chooses but disables.
std::vector<selection::Selection> chosen(const std::vector<std::string>& lines) {
  std::vector<selection::Selection> out;
  for (std::string_view line : lines) {
    const bool enabled = !line.starts_with('-');
    if (!enabled) line.remove_prefix(1);
    const std::size_t blank = line.find(' ');
    out.push_back({std::string(line.substr(0, blank)), Version::parse(line.substr(blank + 1)).value(), enabled, {}});
  }
  return out;
}

const PlanTarget kTarget{"eu4", "windows-x86_64", Version{1, 37, 5, {}, {}}};

std::string order_text(const LaunchPlan& p) {
  std::vector<std::string> ids;
  for (const auto& entry : p.order) ids.push_back(entry.id);
  return fmt::format("{}", fmt::join(ids, " "));
}

std::string shas(std::string_view path, char digit) {
  return fmt::format("[[files]]\npath = '{}'\nsha256 = '{}'\n", path, std::string(64, digit));
}

TEST(Planner, PlansAndReportsEachFinding) {
  const struct {
    std::string name;
    std::vector<Installed> installed;
    std::vector<std::string> selections;
    std::string order;
    std::vector<std::string> errors;
  } cases[] = {
      {"nothing enabled", {{.id = "a"}}, {"-a 1.0.0"}, "", {}},
      {"duplicates take no further part",
       {{.id = "a"}, {.id = "b"}},
       {"a 1.0.0", "b 1.0.0", "a 9.0.0", "-b 1.0.0"},
       "b",
       {R"(DuplicateSelection { id: "a" })"}},
      {"build metadata and pre-release must match exactly",
       {{.id = "a", .version = "1.0.0+x"}, {.id = "b", .version = "2.0.0-beta"}},
       {"a 1.0.0", "b 2.0.0-beta+x"},
       "",
       {R"(Missing { id: "a", version: Version { major: 1, minor: 0, patch: 0 } })",
        R"(Missing { id: "b", version: Version { major: 2, minor: 0, patch: 0, pre: Prerelease("beta"), build: BuildMetadata("x") } })"}},
      {"target reasons, the game first",
       {{.id = "a", .target = R"(platform = "linux", game = "eu4", game_versions = "*")"},
        {.id = "b", .target = R"(platform = "linux", game = "ck3", game_versions = "*")"},
        {.id = "c", .target = R"(platform = "windows-x86_64", game = "eu4", game_versions = "<1.30")"},
        {.id = "d", .target = R"(platform = "windows-x86_64", game = "eu4", game_versions = "~1.37")"}},
       {"a 1.0.0", "b 1.0.0", "c 1.0.0", "d 1.0.0"},
       "d",
       {R"(Incompatible { id: "a", reason: "declares platform linux, not windows-x86_64" })",
        R"(Incompatible { id: "b", reason: "declares game ck3, not eu4" })",
        R"(Incompatible { id: "c", reason: "declares game versions <1.30, which excludes 1.37.5" })"}},
      {"only native plug-ins need host ABI 1",
       {{.id = "a", .target = R"(platform = "windows-x86_64", game = "eu4", game_versions = "*", abi_major = 2)"},
        {.id = "b", .target = R"(platform = "windows-x86_64", game = "eu4", game_versions = "*", abi_major = 1)"},
        {.id = "c", .kind = "legacy",
         .target = R"(platform = "windows-x86_64", game = "eu4", game_versions = "*", abi_major = 2)"}},
       {"a 1.0.0", "b 1.0.0", "c 1.0.0"},
       "b c",
       {R"(UnsupportedAbi { id: "a", abi_major: 2 })"}},
      {"a blocked dependency blocks its dependants",
       {{.id = "a", .extra = "[[depends]]\nid = 'b'\nversion = '>=2'\n"},
        {.id = "b", .version = "1.5.0"},
        {.id = "d", .extra = "[[depends]]\nid = 'a'\n"},
        {.id = "e", .extra = "[[depends]]\nid = 'ghost'\n"}},
       {"a 1.0.0", "b 1.5.0", "d 1.0.0", "e 1.0.0"},
       "b",
       {R"(Dependency { id: "a", requires: "b >=2", reason: "resolved 1.5.0 does not satisfy the requirement" })",
        R"(Dependency { id: "e", requires: "ghost *", reason: "not enabled or not resolvable" })",
        R"(Dependency { id: "d", requires: "a *", reason: "not enabled or not resolvable" })"}},
      {"a conflict pair is reported once and blocks both",
       {{.id = "a", .extra = "[[conflicts]]\nid = 'b'\nreason = 'both \"hook\" fonts'\n"},
        {.id = "b", .extra = "[[conflicts]]\nid = 'a'\n"},
        {.id = "c", .extra = "[[conflicts]]\nid = 'e'\n[[conflicts]]\nid = 'f'\nversion = '>=2'\n"},
        {.id = "e"},
        {.id = "f"}},
       {"a 1.0.0", "b 1.0.0", "c 1.0.0", "e 1.0.0", "f 1.0.0"},
       "f",
       {R"(Conflict { id: "a", with: "b", reason: Some("both \"hook\" fonts") })",
        R"(Conflict { id: "c", with: "e", reason: None })"}},
      {"entry names and DLL contents collide",
       {{.id = "a", .entry = "x/Proxy.dll", .extra = shas("x/Proxy.dll", 'a')},
        {.id = "b", .entry = "y\\proxy.dll", .extra = shas("y/proxy.dll", 'b')},
        {.id = "c", .extra = shas("lib/shared.dll", 'c') + shas("c.dll", 'c')},
        {.id = "d", .extra = shas("lib/Shared.DLL", 'C')},
        {.id = "e", .extra = shas("one/twice.dll", '1') + shas("two/twice.dll", '2')}},
       {"a 1.0.0", "b 1.0.0", "c 1.0.0", "d 1.0.0", "e 1.0.0"},
       "c d",
       {R"(FileCollision { path: "proxy.dll", ids: ["a", "b"] })",
        R"(FileCollision { path: "proxy.dll", ids: ["a", "b"] })",
        R"(FileCollision { path: "twice.dll", ids: ["e"] })"}},
      {"an entry listed without digest differs from one with",
       {{.id = "a", .entry = "hook.dll"}, {.id = "b", .entry = "sub/other.dll", .extra = shas("x/hook.dll", 'b')}},
       {"a 1.0.0", "b 1.0.0"},
       "",
       {R"(FileCollision { path: "hook.dll", ids: ["a", "b"] })"}},
      {"earlier phases load first", {{.id = "a", .phase = "deferred"}, {.id = "b"}}, {"a 1.0.0", "b 1.0.0"}, "b a", {}},
      {"constraints win over phases, which is reported",
       {{.id = "a", .phase = "deferred"}, {.id = "b", .extra = "load_after = ['a']\n"}},
       {"a 1.0.0", "b 1.0.0"},
       "a b",
       {R"(Incompatible { id: "b", reason: "ordering requires a later startup phase before an earlier one" })"}},
      {"load_before and load_after of plug-ins not viable are ignored",
       {{.id = "a", .extra = "load_before = ['b', 'ghost']\n"}, {.id = "b", .phase = "process_attach"}},
       {"a 1.0.0", "b 1.0.0"},
       "a b",
       {R"(Incompatible { id: "b", reason: "ordering requires a later startup phase before an earlier one" })"}},
      {"a cycle empties the order and lists what is left",
       {{.id = "a", .extra = "load_after = ['b']\n"},
        {.id = "b", .extra = "load_after = ['a']\n"},
        {.id = "c", .extra = "[[depends]]\nid = 'a'\n"},
        {.id = "z", .phase = "process_attach"}},
       {"a 1.0.0", "b 1.0.0", "c 1.0.0", "z 1.0.0"},
       "",
       {R"(Cycle { ids: ["a", "b", "c"] })"}},
      {"a plug-in loading before itself", {{.id = "a", .extra = "load_before = ['a']\n"}}, {"a 1.0.0"}, "",
       {R"(Cycle { ids: ["a"] })"}},
      {"ids in byte order", {{.id = "alpha"}, {.id = "Zed"}}, {"alpha 1.0.0", "Zed 1.0.0"}, "Zed alpha", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Catalogue catalogue;
    for (const auto& p : c.installed) {
      const auto m = installed_manifest(p);
      catalogue[m.plugin.id].emplace(m.plugin.version, m);
    }
    const auto selections = chosen(c.selections);
    const LaunchPlan p = plan(kTarget, catalogue, selections);
    EXPECT_EQ(order_text(p), c.order);
    EXPECT_EQ(problem_texts(p.errors), c.errors);
    EXPECT_EQ(p.launchable(), c.errors.empty());
    EXPECT_TRUE(p.warnings.empty());
  }
}

TEST(Planner, OrderEntriesCarryTheManifestsValues) {
  Catalogue catalogue;
  const auto m = installed_manifest({.id = "a", .version = "1.0.0+b", .phase = "deferred", .kind = "legacy"});
  catalogue["a"].emplace(m.plugin.version, m);
  const auto p = plan(kTarget, catalogue, chosen({"a 1.0.0+b"}));
  ASSERT_EQ(p.order.size(), 1u);
  EXPECT_EQ(p.order[0], (PlannedPlugin{"a", m.plugin.version, manifest::Kind::Legacy, manifest::Phase::Deferred}));
}

TEST(Planner, RendersControlCharactersAndBackslashesVisibly) {
  EXPECT_EQ(render(problem::Incompatible{"a\\b", "tab\there"}), R"(Incompatible { id: "a\\b", reason: "tab\there" })");
  EXPECT_EQ(render(problem::Cycle{}), "Cycle { ids: [] }");
}

TEST(Planner, ParsesGameVersionTexts) {
  const struct {
    std::string_view text;
    std::optional<std::string> version;
  } cases[] = {
      {"1.37.5", "1.37.5"},     {"v1.37", "1.37.0"},  {" V1.37.5.1 \t", "1.37.5"}, {"1.37.5.1", "1.37.5"},
      {"+1.2", "1.2.0"},        {"vV1", "1.0.0"},     {"1. 37 .5", "1.37.5"},      {"1..5", std::nullopt},
      {"1.37.x", std::nullopt}, {"1.37.-5", std::nullopt}, {"", std::nullopt},    {"v", std::nullopt},
      {"1.", std::nullopt},     {"18446744073709551616", std::nullopt}, {"++1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto v = parse_game_version(c.text);
    EXPECT_EQ(v ? std::optional(v->to_string()) : std::nullopt, c.version);
  }
}

}  // namespace
}  // namespace kelm::plugin::planner
