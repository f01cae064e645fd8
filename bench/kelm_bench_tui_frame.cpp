// The terminal browser's frames over a large merge: GAME's base snapshot is installed in a
// temporary data root and the playset analysed as the browser's analysis does (untimed), the
// browser's copy of the analysis is taken (timed), then frames are drawn into a 200 x 60 buffer
// and sent through the frame writer into nothing, many of each: the Review view at rest, with
// the last unit selected, with the search text "event" and the copy filter, and the Playset view.
// The terminal loop draws at least every 100 ms, so a frame must take well under that.
// `--synthetic N` makes N units instead, without real inputs (the copy then times building the
// view from the units).
// Last line:
//   units=U copy_ms=C review_frame_ms=R search_frame_ms=S playset_frame_ms=P idle_frame_bytes=B
// where R is the slower of the two Review scenarios, each figure the mean over the frames, and B
// the bytes written for a frame that shows what the one before showed.
// Usage: kelm_bench_tui_frame GAME MOD [MOD...] [--threads T] | kelm_bench_tui_frame --synthetic N

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kelm/merge/analyze/analyze_merge.h"
#include "kelm_cli/tui/browser/app/app.h"
#include "kelm_cli/tui/browser/render/draw.h"
#include "kelm_cli/tui/term/frame_writer.h"
#include "support/installed_base.h"
#include "support/measure.h"
#include "support/playset_args.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using kelm::merge::review::ReviewDisposition;
using kelm::merge::review::ReviewUnit;
using kelm_cli::tui::browser::app::AnalysisView;
using kelm_cli::tui::browser::app::App;
namespace term = kelm_cli::tui::term;

constexpr std::uint16_t kWidth = 200, kHeight = 60;
constexpr int kFrames = 300;

struct Loaded {
  AnalysisView view;
  double copy_ms = 0;
  std::vector<std::string> mod_ids;
};

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::optional<Loaded> analysed_playset(const kelm::bench::PlaysetArgs& args) {
  const fs::path work = kelm::bench::make_temp_dir("kelm-bench-tui-frame");
  ::setenv("KELM_DATA_DIR", (work / "data").c_str(), 1);
  ::setenv("KELM_CONFIG_DIR", (work / "config").c_str(), 1);
  const fs::path game = args.roots.front();
  const auto version = kelm::bench::snapshot::detect_game_version(game).value_or("1.37.5");
  if (!kelm::bench::install_base_in_child(game, version, work)) return std::nullopt;
  ::setenv("KELM_CACHE_ROOT", (work / "cache").c_str(), 1);
  const std::vector<fs::path> mods(args.roots.begin() + 1, args.roots.end());
  const fs::path project = work / "kelm.toml";
  std::ofstream(project) << kelm::bench::project_toml_with_game(game, mods);

  kelm::merge::analyze::MergeOptions options;
  options.output_dir = work / "merged";
  options.workers = static_cast<std::size_t>(args.threads);
  kelm::input::request::InputRequest request(kelm::input::request::InputSource::from_path(project), {});
  kelm::merge::analyze::IgnoreProgress progress;
  const kelm::merge::analyze::CancellationToken token;
  auto analyzed = kelm::merge::analyze::analyze_merge(std::move(request), std::move(options), progress, token);
  if (!analyzed) {
    std::fprintf(stderr, "analysis: %s\n", analyzed.error().display().c_str());
    return std::nullopt;
  }
  Loaded loaded;
  const auto start = Clock::now();
  loaded.view = AnalysisView::from_analyzed(std::move(*analyzed));
  loaded.copy_ms = ms_since(start);
  for (const fs::path& mod : mods) loaded.mod_ids.push_back(fs::absolute(mod).filename().string());
  fs::remove_all(work);
  return loaded;
}

// Units shaped like a large merge's: paths of several families, every disposition, a few
// contributors each.
Loaded synthetic_units(std::size_t count) {
  static constexpr std::string_view kFamilies[] = {"events", "decisions", "ideas", "localisation", "missions"};
  std::vector<ReviewUnit> units(count);
  kelm::merge::review::ReviewCounts counts;
  for (std::size_t i = 0; i < count; ++i) {
    ReviewUnit& u = units[i];
    u.family = kFamilies[i % 5];  // 5 and 6 share no factor: every family has every disposition
    u.path = fmt::format("common/{}/{:06}_generated_{}.txt", u.family, i, u.family);
    u.id = "file:" + u.path;
    u.disposition = static_cast<ReviewDisposition>(i % kelm::merge::review::kReviewDispositionCount);
    u.strategy = "structural_merge";
    u.output_paths = {u.path};
    for (std::uint64_t m = 1; m <= 3; ++m)
      u.contributors.push_back({fmt::format("mod{}", m), fmt::format("Mod {}", m), {u.path}, m, false});
  }
  counts.total = count;
  Loaded loaded;
  const auto start = Clock::now();
  loaded.view = AnalysisView::of_units(std::move(units), counts, kelm::merge::analyze::ReviewStatus::Blocked);
  loaded.copy_ms = ms_since(start);
  loaded.mod_ids = {"mod1", "mod2", "mod3"};
  return loaded;
}

App browser_of(Loaded& loaded) {
  App app;
  app.inspection.emplace();
  app.inspection->game.install_path = "/games/Europa Universalis IV";
  app.inspection->playset.emplace();
  for (std::size_t i = 0; i < loaded.mod_ids.size(); ++i) {
    kelm::input::inspect::DetectedPlaysetMod mod;
    mod.id = mod.name = loaded.mod_ids[i];
    mod.position = i + 1;
    app.inspection->playset->mods.push_back(std::move(mod));
  }
  app.phase = kelm_cli::tui::browser::app::phase::Ready{};
  app.analysis_input_ready = true;
  app.begin_analysis();
  app.finish_analysis(std::move(loaded.view));
  return app;
}

struct FrameFigures {
  double mean_ms = 0;
  double max_ms = 0;
  std::size_t last_bytes = 0;
};

// Each frame as the terminal draws it: a cleared buffer of the screen, painted, then the changes
// since the frame before.
FrameFigures draw_frames(App& app, term::FrameWriter& writer) {
  FrameFigures figures;
  std::size_t sink = 0;
  for (int i = 0; i < kFrames; ++i) {
    const auto start = Clock::now();
    term::Buffer buffer(term::Rect{0, 0, kWidth, kHeight});
    kelm_cli::tui::browser::render::draw(buffer, app, start);
    const std::string bytes = writer.update(buffer);
    const double ms = ms_since(start);
    figures.mean_ms += ms / kFrames;
    figures.max_ms = std::max(figures.max_ms, ms);
    figures.last_bytes = bytes.size();
    sink += bytes.size();
  }
  if (sink == 0) std::fprintf(stderr, "no frame wrote anything\n");
  return figures;
}

term::KeyEvent key_of(term::KeyCode code) { return term::KeyEvent{code, 0, {}}; }
term::KeyEvent char_key(char32_t c) { return term::KeyEvent{term::KeyCode::character, c, {}}; }

void report(const char* name, const FrameFigures& f) {
  std::printf("%s: mean_ms=%.3f max_ms=%.3f last_frame_bytes=%zu\n", name, f.mean_ms, f.max_ms, f.last_bytes);
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Loaded> loaded;
  if (argc == 3 && std::string_view(argv[1]) == "--synthetic") {
    loaded = synthetic_units(static_cast<std::size_t>(std::max(1L, std::atol(argv[2]))));
  } else {
    const auto args = kelm::bench::parse_playset_args(
        argc, argv, "kelm_bench_tui_frame GAME MOD [MOD...] [--threads T] | kelm_bench_tui_frame --synthetic N", false);
    if (!args) return 2;
    loaded = analysed_playset(*args);
  }
  if (!loaded) return 1;
  const double copy_ms = loaded->copy_ms;
  App app = browser_of(*loaded);
  const std::size_t units = app.analysis()->units.size();
  term::FrameWriter writer;

  const FrameFigures rest = draw_frames(app, writer);
  report("review_at_rest", rest);
  app.handle_key(key_of(term::KeyCode::end));
  const FrameFigures last = draw_frames(app, writer);
  report("review_last_unit", last);
  app.handle_key(char_key('/'));
  for (const char32_t c : U"event") app.handle_key(char_key(c));
  app.handle_key(key_of(term::KeyCode::enter));
  app.handle_key(char_key('2'));
  const FrameFigures search = draw_frames(app, writer);
  report("review_search_event_copy", search);
  app.handle_key(char_key('i'));
  const FrameFigures playset = draw_frames(app, writer);
  report("playset", playset);

  std::printf("units=%zu copy_ms=%.1f review_frame_ms=%.3f search_frame_ms=%.3f playset_frame_ms=%.3f "
              "idle_frame_bytes=%zu\n",
              units, copy_ms, std::max(rest.mean_ms, last.mean_ms), search.mean_ms, playset.mean_ms,
              std::max({rest.last_bytes, last.last_bytes, search.last_bytes, playset.last_bytes}));
  return 0;
}
