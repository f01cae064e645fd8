// The two input stages on real mods listed by path in a project file, without the game base:
// resolution, then the inventory with a cold and a warm parse cache (mods without a Workshop
// identity are built on every request), then the inventory narrowed to one retained path.
// One line:
//   mods=N paths=P shared=S resolve_s=R cold_inventory_s=C warm_inventory_s=W retained_s=T threads=T peak_rss_mb=M
// Usage: kelm_bench_inventory MOD_ROOT [MOD_ROOT...] [--retain GAME_PATH]

#include <stdlib.h>
#include <tbb/info.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "kelm/game/eu4/base/version/analysis_rules_version.h"
#include "kelm/input/mod_snapshot/progress_lines.h"
#include "kelm/input/resolve/build_input_inventory.h"
#include "kelm/input/resolve/resolve_input.h"
#include "kelm/platform/allocator/tune_allocator.h"
#include "kelm/platform/toml/writer.h"
#include "support/measure.h"

namespace fs = std::filesystem;
namespace resolve = kelm::input::resolve;

namespace {

using kelm::bench::peak_rss_mb;
using kelm::bench::seconds_since;

struct Timed {
  std::size_t paths = 0;
  std::size_t shared = 0;  // paths with a merge-base copy
  double seconds = 0;
};

Timed inventory_of(const kelm::input::request::InputRequest& request, const std::set<std::string>* retained) {
  auto resolved = resolve::resolve_input(request, false, retained);
  if (!resolved) {
    std::fprintf(stderr, "%s\n", resolved.error().display().c_str());
    std::exit(1);
  }
  const auto start = std::chrono::steady_clock::now();
  auto inventory = resolve::build_input_inventory(std::move(*resolved));
  Timed timed{0, 0, seconds_since(start)};
  if (!inventory) {
    std::fprintf(stderr, "%s\n", inventory.error().display().c_str());
    std::exit(1);
  }
  timed.paths = inventory->documents.size();
  for (const auto& [_, entries] : inventory->documents) timed.shared += !entries.empty() && entries[0].is_merge_base;
  return timed;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> mods;
  std::optional<std::string> retain;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--retain" && i + 1 < argc) retain = argv[++i];
    else mods.emplace_back(argv[i]);
  }
  if (mods.empty()) {
    std::fprintf(stderr, "usage: %s MOD_ROOT [MOD_ROOT...] [--retain GAME_PATH]\n", argv[0]);
    return 2;
  }
  kelm::platform::tune_allocator();
  std::string work_template = (fs::temp_directory_path() / "kelm-bench-inventory-XXXXXX").string();
  const fs::path work = ::mkdtemp(work_template.data());
  ::setenv("KELM_CACHE_ROOT", (work / "cache").c_str(), 1);
  kelm::input::mod_snapshot::set_progress_line_sink([](std::string_view) {});
  (void)kelm::game::eu4::base::version::per_mod_snapshot_tag();  // loads the rule pack outside the timings

  std::string toml = "[project]\ngame = \"eu4\"\n";
  for (const auto& mod : mods)
    toml += "\n[[project.mods]]\nid = " + kelm::platform::toml::quote_string(fs::absolute(mod).filename().string()) +
            "\npath = " + kelm::platform::toml::quote_string(fs::absolute(mod).string()) + "\n";
  std::ofstream(work / "kelm.toml") << toml;
  const kelm::input::request::InputRequest request(kelm::input::request::InputSource::from_path(work / "kelm.toml"), {});

  auto start = std::chrono::steady_clock::now();
  if (auto resolved = resolve::resolve_input(request, false); !resolved) {
    std::fprintf(stderr, "%s\n", resolved.error().display().c_str());
    return 1;
  }
  const double resolve_s = seconds_since(start);
  const Timed cold = inventory_of(request, nullptr);
  const Timed warm = inventory_of(request, nullptr);
  const std::set<std::string> retained = {retain.value_or("common/ideas/00_country_ideas.txt")};
  const Timed narrowed = inventory_of(request, &retained);

  std::error_code ec;
  fs::remove_all(work, ec);
  std::printf(
      "mods=%zu paths=%zu shared=%zu resolve_s=%.3f cold_inventory_s=%.3f warm_inventory_s=%.3f retained_paths=%zu "
      "retained_s=%.3f threads=%d peak_rss_mb=%ld\n",
      mods.size(), cold.paths, cold.shared, resolve_s, cold.seconds, warm.seconds, narrowed.paths, narrowed.seconds,
      tbb::info::default_concurrency(), peak_rss_mb());
  return 0;
}
