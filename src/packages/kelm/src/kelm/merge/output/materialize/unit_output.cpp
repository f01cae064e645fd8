/*
 * Settles what one merge unit leaves at its path below the staging root. The sources are tried in
 * a fixed order: the prior output's file, an external source, the base game's own copy, then the
 * merged text; the first that applies ends the call. A wanted prior file that is absent leaves a
 * warning and gives the next source its turn, while real read and write errors go back to the
 * caller. Resolution entries reach the report only once the bytes are in place, so a failed write
 * leaves none behind.
 */
#include "kelm/merge/output/materialize/unit_output.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/merge/output/staged_text_file.h"
#include "kelm/platform/fs/file.h"

namespace kelm::merge::output {

namespace {

namespace fs = std::filesystem;
using error::MergeError;
using error::MergeErrorSubject;
using model::game_path::GamePath;
using model::merge::HandlerResolutionRecord;
using platform::fs::FsOp;
using platform::fs::IoError;

// One occurrence of this text anywhere in a kept prior file makes `carry_kept_file` refuse it.
constexpr std::string_view kProvenanceMarker = "KELM_PROVENANCE_";

// A refused or missing prior file counts as absent: a link at or below the prior root could
// bring bytes from outside the prior output into the merged mod.
bool counts_as_absent(int code) {
  // ENOTDIR means that a parent component is a plain file. Codes outside this list, such as
  // EACCES, stay errors, so a prior output that cannot be read is not mistaken for a missing one.
  return code == ENOENT || code == ENOTDIR || code == ELOOP || code == EISDIR || code == platform::fs::kNotRegularFile;
}

// The prior output's file at `path`, or none when it is missing, not a regular file, or reached
// through a link at or below `prior_root`.
std::expected<std::optional<std::string>, MergeError> read_prior_output_file(const fs::path& prior_root,
                                                                             GamePath path) {
  // Checks the root and then each parent on the way down. For `common/a.txt` below `prior`, the
  // loop looks at `prior`, then at `prior/common`, then joins `a.txt` and stops, which leaves
  // `current` at the file.
  fs::path current = prior_root;
  const auto components = path.components();
  for (std::size_t i = 0; i <= components.size(); ++i) {
    if (i > 0) current /= fs::path(components[i - 1]);
    if (i == components.size()) break;  // the file itself: refused below by the open
    struct stat st{};
    // lstat reports on the link itself; stat would follow it and the link test below could not
    // fire.
    if (::lstat(current.c_str(), &st) != 0) {
      if (counts_as_absent(errno)) return std::nullopt;
      return std::unexpected(MergeError::from_fs(platform::fs::fs_error(FsOp::Stat, current, errno)));
    }
    if (S_ISLNK(st.st_mode)) return std::nullopt;
  }
  // RefuseLast concerns the last component alone, so the walk above has to cover the parents.
  auto fd = platform::fs::open_read(current, platform::fs::Links::RefuseLast, true);
  if (!fd) {
    if (counts_as_absent(fd.error().code)) return std::nullopt;
    return std::unexpected(MergeError::from_fs(std::move(fd).error()));
  }
  auto bytes = platform::fs::read_all(*fd, current);
  if (!bytes) return std::unexpected(MergeError::from_fs(std::move(bytes).error()));
  return std::string(bytes->begin(), bytes->end());
}

// Step of a kept path: true when the prior file was carried, false when it was absent.
std::expected<bool, MergeError> carry_kept_file(GamePath path, const fs::path& target, const UnitOutputPlace& place,
                                                model::merge::MergeReport& report) {
  if (place.prior_output_root) {
    const fs::path prior = path.to_physical(*place.prior_output_root);
    auto bytes = read_prior_output_file(*place.prior_output_root, path);
    if (!bytes) return std::unexpected(std::move(bytes).error());
    // This tests the optional, not the text: an empty prior file is still carried, and only an
    // absent one falls through to the warning.
    if (*bytes) {
      // Checked before the write, so a refused file does not reach staging.
      if ((*bytes)->find(kProvenanceMarker) != std::string::npos) {
        return std::unexpected(MergeError::validation(
            MergeErrorSubject::game(std::string(path.as_str())),
            fmt::format("keep_existing cannot carry a script containing {} references without its exact generated "
                        "localisation dependencies",
                        kProvenanceMarker)));
      }
      // When the prior root and the staging root are the same place, the file already stands at
      // its target and needs no copy.
      if (prior != target) {
        if (auto written = write_staged_text_file(target, **bytes); !written) {
          return std::unexpected(MergeError::from_io(IoError::other(fmt::format(
              "failed to carry kept output {} into staging at {}: {}", prior.string(), target.string(),
              written.error().display()))));
        }
      }
      report.handler_resolutions.push_back({std::string(path.as_str()), "kept_existing", std::nullopt, std::nullopt});
      return true;
    }
    // Not an error: false tells `write_unit_output` to go on to the unit's other sources.
    report.warnings.push_back(fmt::format("keep_existing_failed: file does not exist in prior output: {}", prior.string()));
    return false;
  }
  report.warnings.push_back(fmt::format("keep_existing_failed: file does not exist in prior output: {}", target.string()));
  return false;
}

std::expected<std::string, MergeError> external_source_bytes(GamePath path, const ExternalResolutionSource& source,
                                                             const FrozenPayloads& frozen) {
  // A frozen source is answered from the map alone. A missing payload is an error and not a reason
  // to read the disk, where the file may have changed since the analysis.
  if (source.frozen) {
    const auto payload = frozen.find(source.source_file);
    if (payload == frozen.end()) {
      return std::unexpected(
          MergeError::validation(MergeErrorSubject::host_path(source.source_file),
                                 fmt::format("prepared external resolution payload is missing for {}", path.as_str())));
    }
    return payload->second;
  }
  const auto read_failure = [&](const platform::fs::FsError& failure) {
    return std::unexpected(MergeError::from_io(IoError::other(fmt::format(
        "failed to read external resolution source {} for {}: {}", source.source_file.string(), path.as_str(),
        failure.display()))));
  };
  // A FIFO or a device is never read: it could block the run or yield endless bytes.
  auto fd = platform::fs::open_read(source.source_file, platform::fs::Links::Follow, true);
  // The wrong kind of file is reported as invalid input, any other open failure as an I/O error.
  if (!fd && (fd.error().code == platform::fs::kNotRegularFile || fd.error().code == EISDIR)) {
    return std::unexpected(MergeError::validation(
        MergeErrorSubject::host_path(source.source_file),
        fmt::format("external resolution source {} is not a regular file", source.source_file.string())));
  }
  if (!fd) return read_failure(fd.error());
  auto bytes = platform::fs::read_all(*fd, source.source_file);
  if (!bytes) return read_failure(bytes.error());
  return std::string(bytes->begin(), bytes->end());
}

// Case is ignored in the comparison, and an entry that does not parse as a game path matches
// nothing.
bool below_replaced_directory(GamePath path, const std::set<std::string>& directories) {
  return std::ranges::any_of(directories, [&](const std::string& directory) {
    const auto parsed = GamePath::parse(directory);
    return parsed && path.is_under_components_ignore_case(parsed->components());
  });
}

}  // namespace

std::expected<UnitOutputOutcome, MergeError> write_unit_output(GamePath path, ResolvedUnitOutput& unit,
                                                               const UnitOutputPlace& place,
                                                               const project::ResolutionMap& resolutions,
                                                               const FrozenPayloads& frozen,
                                                               model::merge::MergeReport& report) {
  const fs::path target = path.to_physical(place.staging_root);
  const std::string game_path(path.as_str());
  const auto rule = resolutions.lookup(game_path, "", "");
  // A rule for this path joins the unit's own set, so one test below serves both. This changes the
  // caller's `unit`.
  if (rule && rule->kind == project::ResolutionDecision::Kind::KeepExisting) unit.keep_existing.insert(game_path);

  if (unit.keep_existing.contains(game_path)) {
    auto kept = carry_kept_file(path, target, place, report);
    if (!kept) return std::unexpected(std::move(kept).error());
    if (*kept) return UnitOutputOutcome::KeptExisting;
  }

  // These bytes are staged as they were read, without the encoding step that the merged text goes
  // through.
  if (const auto external = unit.external_sources.find(game_path); external != unit.external_sources.end()) {
    auto bytes = external_source_bytes(path, external->second, frozen);
    if (!bytes) return std::unexpected(std::move(bytes).error());
    if (auto written = stage_text_file(target, *bytes); !written) return std::unexpected(std::move(written).error());
    report.handler_resolutions.push_back(
        {game_path, "external", external->second.source_file.string(), std::nullopt});
    return UnitOutputOutcome::ExternalSource;
  }

  // Comes after the two explicit choices, so a kept file or an external source is shipped even
  // when the merge equals the base game. The unit's own handler resolutions are not reported here,
  // since its merged text is not used.
  if (unit.equal_to_base && !below_replaced_directory(path, place.replaced_directories)) {
    report.handler_resolutions.push_back({game_path, "noop_skipped_vs_vanilla", std::nullopt,
                                          "merged content is AST-equal to vanilla; not shipping a redundant copy"});
    return UnitOutputOutcome::SkippedAsVanilla;
  }

  const auto encoded = game::eu4::text::encode_paradox_text(unit.merged_text);
  if (auto written = stage_text_file(target, encoded.view()); !written) return std::unexpected(std::move(written).error());
  // The merge's decisions are listed only on this path, where the text they shaped is what was
  // written.
  report.handler_resolutions.insert(report.handler_resolutions.end(), unit.handler_resolutions.begin(),
                                    unit.handler_resolutions.end());
  return UnitOutputOutcome::Written;
}

}  // namespace kelm::merge::output
