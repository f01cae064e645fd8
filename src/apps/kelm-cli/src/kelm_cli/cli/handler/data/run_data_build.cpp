/*
 * Builds a base data snapshot from a game folder and writes it where the arguments ask. The
 * arguments are checked first, then the content files are collected through a filter and handed to
 * the snapshot builder, and the encoded bytes go to the install, release or bundle writers. One
 * observer passes through the build and the output stage and is finished afterwards to give the
 * optional profile. Functions return text lines for the caller to print, or an error text.
 */
#include "kelm_cli/cli/handler/data/run_data_build.h"

#include "kelm/game/eu4/base/snapshot/base_snapshot_build.h"
#include "kelm/game/eu4/base/snapshot/build_profile_json.h"
#include "kelm/game/eu4/base/snapshot/bundle_files.h"
#include "kelm/game/eu4/base/snapshot/bundle_writer.h"
#include "kelm/game/eu4/base/snapshot/data_layout.h"
#include "kelm/game/eu4/base/snapshot/game_root.h"
#include "kelm/game/eu4/base/snapshot/install.h"
#include "kelm/game/eu4/base/snapshot/release_artifacts.h"
#include "kelm/game/eu4/profile/eu4.h"
#include "kelm/input/file_filter/content_files.h"
#include "kelm/input/file_filter/file_filter.h"
#include "kelm/platform/fs/output_file.h"
#include "kelm/util/ascii.h"

#include <fmt/format.h>

#include <optional>

namespace kelm_cli::cli::handler::data {
namespace {

namespace snapshot = kelm::game::eu4::base::snapshot;
namespace file_filter = kelm::input::file_filter;

// Sizes feed only the profile counters, so a file that cannot be measured counts as 0 instead of
// failing a build whose output is already written.
std::uint64_t file_size_or_zero(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

// The body of "write_outputs": what the arguments ask for, each adding its counters and line.
std::expected<void, std::string> write_outputs(const arg::DataBuildArgs& args,
                                               const snapshot::BuiltBaseSnapshot& built,
                                               snapshot::StageCounts& counts, std::vector<std::string>& lines) {
  // The same encoded bytes go to each writer, so their size is taken once and reused for the
  // counters.
  const std::uint64_t encoded_size = built.snapshot_bytes.size();
  // Installing is independent of the output folder: with --install and --output-dir both set, this
  // block runs and then one of the two below.
  if (args.install) {
    auto installed = snapshot::install_built_snapshot(built.snapshot_bytes, snapshot::BaseDataSource::Build,
                                                      built.asset_name, built.sha256);
    if (!installed) return std::unexpected(installed.error());
    counts["install_snapshot_bytes"] = encoded_size;
    counts["install_coverage_bytes"] = file_size_or_zero(installed->install_dir / "coverage.json");
    lines.push_back(fmt::format("built and installed base data: game={} version={} path={}", installed->metadata.game,
                                installed->metadata.game_version, installed->install_dir.string()));
  }
  // A release asset and a plain bundle exclude each other. With --release-asset, the output folder
  // receives the asset, manifest and coverage; without it, the same folder receives the snapshot,
  // metadata and coverage.
  if (args.release_asset) {
    if (!args.output_dir) return std::unexpected(std::string("--output-dir is required when using --release-asset"));
    auto release = snapshot::write_release_artifacts(built.snapshot_bytes, *args.output_dir,
                                                     snapshot::default_release_tag());
    if (!release) return std::unexpected(release.error());
    counts["release_snapshot_bytes"] = encoded_size;
    counts["release_manifest_bytes"] = file_size_or_zero(release->manifest);
    counts["release_coverage_bytes"] = file_size_or_zero(release->coverage);
    lines.push_back(fmt::format("wrote release data asset: snapshot={} manifest={} coverage={}",
                                release->asset.string(), release->manifest.string(), release->coverage.string()));
  } else if (args.output_dir) {
    auto bundle = snapshot::write_snapshot_bundle(built.snapshot_bytes, *args.output_dir,
                                                  snapshot::BaseDataSource::Build, built.asset_name, built.sha256);
    if (!bundle) return std::unexpected(bundle.error());
    counts["bundle_snapshot_bytes"] = encoded_size;
    counts["bundle_metadata_bytes"] = file_size_or_zero(bundle->metadata);
    counts["bundle_coverage_bytes"] = file_size_or_zero(bundle->coverage);
    lines.push_back(fmt::format("wrote snapshot bundle: snapshot={} metadata={} coverage={}", bundle->snapshot.string(),
                                bundle->metadata.string(), bundle->coverage.string()));
  }
  return {};
}

// Creates missing parent folders first, then writes the profile as JSON.
std::expected<void, std::string> write_profile(const std::filesystem::path& path,
                                               const snapshot::BaseBuildProfile& profile) {
  // A bare `profile.json` has an empty parent path, and there is no folder to create for it.
  // Folders that already exist are not an error.
  if (const auto parent = path.parent_path(); !parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    // Gives the system's message with its number, in the style of `Permission denied (os error
    // 13)`.
    if (ec) return std::unexpected(fmt::format("{} (os error {})", ec.message(), ec.value()));
  }
  if (auto written = kelm::platform::fs::write_output_file(path, snapshot::build_profile_json(profile)); !written)
    return std::unexpected(written.error().os_text());
  return {};
}

}  // namespace

// Ignores ASCII letter case, so `AUTO` and `Auto` count as automatic too. It is shared with `data
// install`, which keeps both commands to one rule.
bool is_auto_version(std::string_view version) { return kelm::util::ascii_lowercase(version) == "auto"; }

// Returns the lines to print in the order the outputs were written, with the profile line last.
// The observer is taken by value because finishing it uses it up.
std::expected<std::vector<std::string>, std::string> run_data_build(const arg::DataBuildArgs& args,
                                                                    const dispatch::Config& config,
                                                                    snapshot::BaseBuildObserver observer) {
  // Without a requested output the snapshot would be built and thrown away, so the command is
  // refused before the work starts.
  if (!args.install && !args.output_dir && !args.release_asset)
    return std::unexpected(std::string("please specify at least one of --install, --output-dir, or --release-asset"));
  if (!kelm::game::eu4::profile::Eu4::from_key(args.game_name))
    return std::unexpected(fmt::format("unsupported game key: {}", args.game_name));
  // The prefix names the option at fault, since the problem text itself only describes the folder.
  if (auto problem = snapshot::game_folder_problem(args.from_game_path))
    return std::unexpected(fmt::format("--from-game-path {}", *problem));
  // `auto` becomes nullopt, which leaves the version to the builder; another value, say `1.2`, is
  // passed on unchanged.
  const std::optional<std::string> version =
      is_auto_version(args.game_version) ? std::nullopt : std::optional<std::string>(args.game_version);
  // An invalid ignore pattern ends the build here, before files are collected.
  auto filter = file_filter::FileFilter::create(config.extra_ignore_patterns);
  if (!filter) return std::unexpected(filter.error());
  // Lets the builder list the content files without knowing about the user's ignore patterns. It
  // captures the filter by reference, so it must not outlive this function.
  const auto inventory = [&](const std::filesystem::path& root) -> std::expected<std::vector<std::string>, std::string> {
    auto files = file_filter::collect_content_files(root, *filter, std::nullopt);
    if (!files) return std::unexpected(files.error().display());
    return std::move(*files);
  };
  auto built = snapshot::build_base_snapshot_with_observer(kelm::game::eu4::profile::Eu4{}, args.from_game_path,
                                                           version, inventory, observer);
  if (!built) return std::unexpected(built.error());

  std::vector<std::string> lines;
  // Writing runs as a stage of its own, so its counters are recorded with the observer. The lambda
  // fills `lines` by reference, and the text collected there is dropped if the stage fails.
  auto written = observer.run_stage("write_outputs", [&](snapshot::StageCounts& counts) {
    return write_outputs(args, *built, counts, lines);
  });
  if (!written) return std::unexpected(written.error());
  // Finishing has to wait until the output stage has run, and the moved-from observer must not be
  // used after it. Earlier errors return before this point, so a failed build leaves no profile.
  const snapshot::BaseBuildProfile profile = std::move(observer).finish();
  if (args.profile_out) {
    // The outputs are already in place by now; a profile that cannot be saved still fails the
    // command but does not remove them.
    if (auto saved = write_profile(*args.profile_out, profile); !saved) return std::unexpected(saved.error());
    lines.push_back(fmt::format("wrote profiling result: {}", args.profile_out->string()));
  }
  return lines;
}

}  // namespace kelm_cli::cli::handler::data
