// The GUI migration's preparation alone, `GuiAdapter::prepare` with `[gui] mode = "decisions"`, on
// real inputs: GAME's base snapshot is built in a child process (untimed), the playset's inventory
// is built (untimed), then the preparation is timed. With --inject-buttons a mod is written first
// and listed first among the mods: copies of GAME's decisions view and province view with one
// scripted button in each host window, and a custom GUI file whose buttons call GAME's scripted
// effects. The records' identities are printed so that runs with different thread counts can be
// compared.
// Last line:
//   mods=N features=F migrated=M kept=K generated_files=G localisation_keys=L seconds=S threads=T peak_rss_mb=P
// with inventory_peak_rss_mb on the line before it.
// Usage: kelm_bench_gui_transform GAME MOD [MOD...] [--threads T] [--inject-buttons]

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <tbb/global_control.h>

#include "kelm/input/resolve/build_input_inventory.h"
#include "kelm/input/resolve/resolve_input.h"
#include "kelm/merge/transform/gui/adapt/gui_adapter.h"
#include "kelm/merge/transform/gui/migration_check.h"
#include "kelm/platform/allocator/tune_allocator.h"
#include "kelm/platform/hash/blake3.h"
#include "support/installed_base.h"
#include "support/measure.h"
#include "support/playset_args.h"

namespace fs = std::filesystem;

namespace {

// The two names equal the button names write_button_mod passes to inject_layout: a scripted button
// in a layout and its custom_button entry are paired by name, so a change to one must be made to
// the other.
constexpr const char* kInjectedButtons = R"(custom_button = {
	name = kelm_bench_country_button
	potential = { is_at_war = no }
	effect = { add_stability_or_adm_power = yes }
	tooltip = add_stability_or_adm_power_tt
}
custom_button = {
	name = kelm_bench_province_button
	potential = { is_capital = no }
	effect = { remove_revolution_from_province_effect = yes }
	tooltip = no_spread_here_for_15_years_tt
}
)";

// Copies one layout of the game to the same relative path in the mod, adding a button after the
// first occurrence of the window's name. Returns false before writing anything when the name is
// not found; a layout that cannot be opened reads as empty text and ends the same way.
bool inject_layout(const fs::path& game, const fs::path& mod, const char* layout, const std::string& window,
                   const std::string& button) {
  std::ifstream in(game / layout, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The search is on plain text, so the layout must spell it with one space on each side of the
  // equals sign and with double quotes.
  const std::string name_line = "name = \"" + window + "\"";
  const auto at = text.find(name_line);
  if (at == std::string::npos) return std::fprintf(stderr, "no window %s in %s\n", window.c_str(), layout), false;
  // The name line stands inside the window's braces, so text put right after it becomes a child of
  // that window without any parsing of the block.
  text.insert(at + name_line.size(), "\n\t\tguiButtonType = { name = \"" + button + "\" scripted = yes }");
  fs::create_directories((mod / layout).parent_path());
  std::ofstream(mod / layout, std::ios::binary) << text;
  return true;
}

// Writes the whole mod below its root. The second layout is tried only when the first succeeded,
// and on failure neither the buttons file nor the descriptor is written.
bool write_button_mod(const fs::path& game, const fs::path& mod) {
  if (!inject_layout(game, mod, "interface/countrydecisionsview.gui", "countrydecisionsview", "kelm_bench_country_button") ||
      !inject_layout(game, mod, "interface/provinceview.gui", "province_window", "kelm_bench_province_button"))
    return false;
  // An output stream does not create directories, so this one must exist before the buttons file
  // is opened.
  fs::create_directories(mod / "common/custom_gui");
  std::ofstream(mod / "common/custom_gui/kelm_bench_buttons.txt") << kInjectedButtons;
  std::ofstream(mod / "descriptor.mod") << "name=\"Kelm bench buttons\"\nsupported_version=\"1.37.*\"\n";
  return true;
}

struct Counts {
  std::size_t migrated = 0;
  std::size_t kept = 0;
  std::size_t generated = 0;
  std::size_t keys = 0;
};

// Sums over all records. The migrated figure comes from the validation objects, the kept figure
// from the text of the notes, and the other two from the emitted files.
Counts count(const std::vector<kelm::merge::transform::PreparedTransformation>& records) {
  Counts counts;
  for (const auto& record : records) {
    // The cast gives null for a record with no validation or with one of another type, and such a
    // record adds nothing to migrated.
    if (const auto* check = dynamic_cast<const kelm::merge::transform::gui::MigrationCheck*>(record.validation.get()))
      counts.migrated += check->hidden().size();
    // Each comparison adds 0 or 1. The prefix must stay equal to the wording of the adapter's
    // notes, or kept silently drops to 0.
    for (const std::string& note : record.notes) counts.kept += note.starts_with("kept in GUI: ");
    counts.generated += record.emitted.size();
    for (const auto& file : record.emitted) {
      if (!file.path.as_str().starts_with("localisation/")) continue;
      // A key is taken to be a line that begins with a space. For "l_english:\n a:0 \"x\"\n b:0
      // \"y\"\n" the result is 2, as the language header has no space before it.
      for (std::size_t at = file.content.find("\n "); at != std::string::npos; at = file.content.find("\n ", at + 1))
        ++counts.keys;
    }
  }
  return counts;
}

}  // namespace

int main(int argc, char** argv) {
  bool inject = false;
  std::vector<char*> rest;
  // Starts at 0 so that the program name stays in front and the parser gets an array shaped like
  // argv. The flag is taken out wherever it stands.
  for (int i = 0; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--inject-buttons") inject = true;
    else rest.push_back(argv[i]);
  }
  auto args = kelm::bench::parse_playset_args(static_cast<int>(rest.size()), rest.data(),
                                              "kelm_bench_gui_transform GAME MOD [MOD...] [--threads T] [--inject-buttons]", false);
  if (!args) return 2;
  // The limit holds only while this object lives, so it stays in main's scope and covers the
  // inventory as well as the timed step.
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, args->threads);
  kelm::platform::tune_allocator();
  const fs::path work = kelm::bench::make_temp_dir("kelm-bench-gui-transform");
  ::setenv("KELM_DATA_DIR", (work / "data").c_str(), 1);
  const fs::path game = args->roots.front();
  std::vector<fs::path> mods(args->roots.begin() + 1, args->roots.end());
  // Has to come before project_toml, which lists the mods as they stand then. The added mod also
  // counts in the printed mods figure: one MOD with the flag gives mods=2.
  if (inject) {
    if (!write_button_mod(game, work / "kelm_bench_buttons")) return 1;
    mods.insert(mods.begin(), work / "kelm_bench_buttons");
  }
  const auto version = kelm::bench::snapshot::detect_game_version(game).value_or("1.37.5");
  auto built = kelm::bench::build_base_in_child(game, version, work);
  if (!built) return 1;
  const kelm::bench::BenchBaseData base(game, version, std::move(*built));
  std::ofstream(work / "kelm.toml") << kelm::bench::project_toml(mods);
  ::setenv("KELM_CACHE_ROOT", (work / "cache").c_str(), 1);
  const kelm::input::request::InputRequest request(kelm::input::request::InputSource::from_path(work / "kelm.toml"), {});
  auto resolved = kelm::input::resolve::resolve_input(request, true, nullptr, base);
  if (!resolved) return std::fprintf(stderr, "input: %s\n", resolved.error().message.c_str()), 1;
  auto inventory = kelm::input::resolve::build_input_inventory(std::move(*resolved), base);
  if (!inventory) return std::fprintf(stderr, "inventory: %s\n", inventory.error().message.c_str()), 1;
  // A process's peak only rises, so it is read before the preparation; a higher peak on the last
  // line then comes from what follows.
  const long inventory_peak = kelm::bench::peak_rss_mb();

  kelm::project::Project project;
  // The mode reaches prepare through the arguments below; the rest of this project keeps its
  // defaults.
  project.gui.mode = kelm::project::gui::GuiMode::Decisions;
  kelm::merge::planning::dag::ReplacePathPolicy replace_policy;
  kelm::merge::planning::dag::DependencyOverrides overrides;
  const kelm::merge::transform::TransformArguments arguments{{replace_policy, overrides, 0}, true, project, "\t", true};
  const auto start = std::chrono::steady_clock::now();
  auto records = kelm::merge::transform::gui::adapt::GuiAdapter().prepare(*inventory, arguments, {});
  const double seconds = kelm::bench::seconds_since(start);
  if (!records) return std::fprintf(stderr, "prepare: %s\n", records.error().display().c_str()), 1;

  kelm::platform::hash::Blake3Hasher identities;
  // The hash covers names and identities in record order, so a different order changes it even
  // when the records are the same. It runs after the clock was read and does not count in seconds.
  for (const auto& record : *records) identities.update(record.name + " " + record.identity + "\n");
  const Counts counts = count(*records);
  std::printf("records=%zu identities=%s\n", records->size(), identities.finalize_hex().c_str());
  std::printf("inventory_peak_rss_mb=%ld\n", inventory_peak);
  // Features is the sum of the next two figures: 40 migrated and 3 kept print features=43.
  std::printf("mods=%zu features=%zu migrated=%zu kept=%zu generated_files=%zu localisation_keys=%zu seconds=%.3f "
              "threads=%d peak_rss_mb=%ld\n",
              mods.size(), counts.migrated + counts.kept, counts.migrated, counts.kept, counts.generated, counts.keys,
              seconds, args->threads, kelm::bench::peak_rss_mb());
  fs::remove_all(work);
  return 0;
}
