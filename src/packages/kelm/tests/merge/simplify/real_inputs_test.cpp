// Simplify on the real game and a real mod under $KELM_REALDATA (skipped when unset): the copy is
// indexed again and compared with the report.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <map>
#include <set>
#include <tuple>

#include "kelm/check/runtime/binding/bind_runtime.h"
#include "kelm/game/eu4/script/script_file_reading.h"
#include "kelm/input/resolve/build_input_inventory.h"
#include "kelm/input/resolve/resolve_input.h"
#include "merge/simplify/simplify_playset.h"

namespace kelm::merge::simplify {
namespace {

namespace fs = std::filesystem;
using Located = std::tuple<std::string, std::string, std::string>;  // kind, name, path

// How many definitions of `mod` the playset of `project` holds, by kind, name and path.
std::map<Located, int> definitions_of(const testing::SimplifyPlayset& playset, const fs::path& project,
                                      const std::string& mod) {
  // The project is resolved, inventoried and bound in turn, each step feeding on the one before,
  // so the counts come from the indexer and not from the simplify report they are compared with.
  const input::request::InputRequest request(input::request::InputSource::from_path(project), {});
  auto resolved = input::resolve::resolve_input(request, true, nullptr, playset.base);
  EXPECT_TRUE(resolved.has_value());
  auto inventory = input::resolve::build_input_inventory(std::move(*resolved), playset.base);
  EXPECT_TRUE(inventory.has_value());
  auto state = check::runtime::binding::bind_runtime(*inventory);
  EXPECT_TRUE(state.has_value());
  std::map<Located, int> out;
  // Definitions from the base game and other contributors are passed over. Counting instead of
  // collecting a set keeps apart a file that defines the same name twice, which gives 2 for that
  // key.
  for (const auto& d : state->definitions)
    if (d.contributor == mod) ++out[{std::string(model::semantic::symbol_kind_text(d.kind)), d.name, d.path}];
  return out;
}

TEST(SimplifyRealInputs, TheCopyHoldsExactlyWhatTheReportKept) {
  const char* realdata = std::getenv("KELM_REALDATA");
  // The test needs game files that cannot ship with it, so it is skipped and does not fail on
  // machines without them.
  if (realdata == nullptr) GTEST_SKIP() << "KELM_REALDATA is not set";
  const std::string mod = "grotaclas-bugfixes";
  const fs::path game = fs::path(realdata) / "eu4-vanilla-1.36";
  const fs::path source = fs::path(realdata) / mod;
  testing::SimplifyPlayset playset(game, {{mod, source}});
  const fs::path out = playset.dir / "out";
  auto outcome = playset.simplify(mod, out);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  const auto report = nlohmann::json::parse(kelm::testing::slurp(outcome->report_path));
  std::printf("%s: removed=%zu kept=%zu merge_candidates=%zu conflicts=%zu removed_files=%llu\n", mod.c_str(),
              report["removed"].size(), report["kept"].size(), report["merge_candidates"].size(),
              report["conflicts"].size(), static_cast<unsigned long long>(outcome->removed_files));

  // Each definition of the mod is listed once.
  const auto before = definitions_of(playset, playset.dir / "kelm.toml", mod);
  // `listed` counts every entry of the report, and `left` only those outside the `removed`
  // section, which is what the copy should still hold.
  std::map<Located, int> listed, left;
  std::set<std::tuple<std::string, std::string, std::uint64_t, std::uint64_t>> places;
  std::set<std::string> rewritten;
  for (const char* section : {"removed", "kept", "merge_candidates", "conflicts"})
    for (const auto& d : report[section]) {
      const auto text = [&](const char* field) { return d[field].get<std::string>(); };
      const Located key{text("symbol_kind"), text("name"), text("path")};
      ++listed[key];
      // Only files that lost a definition are gathered here; they are the ones whose text was cut
      // and has to be parsed again below.
      if (std::string_view(section) != "removed") ++left[key];
      else rewritten.insert(text("path"));
      // Line and column are part of the place because kind, name and path may repeat within a
      // file. A second insert of the same place means that one definition was listed twice,
      // perhaps in two sections.
      const auto place = std::make_tuple(text("name"), text("path"), d["line"].get<std::uint64_t>(),
                                         d["column"].get<std::uint64_t>());
      EXPECT_TRUE(places.insert(place).second) << d.dump();
    }
  // Equal counts on both sides show that the report neither dropped a definition nor invented one.
  EXPECT_EQ(listed, before);

  // Indexed again, the copy holds every definition the report left and none it removed.
  playset.dir.write("copy/kelm.toml", "[project]\ngame = \"eu4\"\n\n[[project.mods]]\nid = \"" + mod +
                                          "\"\npath = \"" + out.string() + "\"\n");
  // The copy is indexed through a project of its own in a separate folder, under the same mod id,
  // so that its keys and the contributor filter match those of the first run.
  auto after = definitions_of(playset, playset.dir / "copy/kelm.toml", mod);
  std::erase_if(after, [](const auto& entry) { return entry.second == 0; });
  EXPECT_EQ(after, left);

  // A rewritten file parses as cleanly as its source did.
  for (const auto& path : rewritten) {
    // A file that lost all its content is gone from the copy, so there is nothing to parse.
    if (!fs::exists(out / path)) continue;
    const auto copy = game::eu4::script::parse_script_file(mod, out, path);
    if (copy.parse_issues.empty()) continue;
    // Issues in the copy are accepted only when the source file has some too; a clean source with
    // a faulty copy means that the cut damaged the text.
    EXPECT_FALSE(game::eu4::script::parse_script_file(mod, source, path).parse_issues.empty()) << path;
  }
}

}  // namespace
}  // namespace kelm::merge::simplify
