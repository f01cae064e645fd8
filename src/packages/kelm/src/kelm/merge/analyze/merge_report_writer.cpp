/*
 * Serialises a merge report to JSON in the output's ".kelm" directory, then brings two sidecar
 * files in line with the same report. Each text is built in memory before its file is touched, and
 * errors come back as MergeError values through every step. The provenance sidecar carries a hash
 * for each game path it names, taken from the file on disk, so the merged files must already be in
 * the output directory when this runs.
 */
#include "kelm/merge/analyze/merge_report_writer.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include <cerrno>
#include <system_error>

#include "kelm/merge/output/merge_trace_sidecar.h"
#include "kelm/merge/output/sources_artifact.h"
#include "kelm/merge/timing/timed_stage.h"
#include "kelm/platform/fs/atomic_write.h"
#include "kelm/platform/fs/file.h"
#include "kelm/platform/hash/blake3.h"

namespace kelm::merge::analyze {
namespace {

using error::MergeError;

MergeError serialize_error(std::string_view what, const std::filesystem::path& path, std::string_view why) {
  return MergeError::from_io(platform::fs::IoError::other(fmt::format("failed to serialize {} {}: {}", what, path.string(), why)));
}

std::expected<void, MergeError> write_json_file(const std::filesystem::path& path, std::string_view text) {
  std::error_code ec;
  // An existing directory is no error here, so the later files of a run pass this step as the
  // first one does.
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) {
    return std::unexpected(
        MergeError::from_fs(platform::fs::fs_error(platform::fs::FsOp::Create, path.parent_path(), ec.value())));
  }
  if (auto written = platform::fs::write_atomically(path, text); !written) {
    return std::unexpected(MergeError::from_fs(written.error()));
  }
  return {};
}

// The written file's bytes, reached one component at a time so that no link is followed.
std::expected<std::string, MergeError> written_file_hash(const std::filesystem::path& output_dir,
                                                         const model::game_path::GamePathBuf& game_path) {
  // For "common/ideas/a.txt" the loop checks "common", then "common/ideas", then the file itself,
  // each joined to output_dir. The checks start below output_dir.
  std::filesystem::path path = output_dir;
  for (const auto& component : std::filesystem::path(std::string(game_path.as_str()))) {
    path /= component;
    struct stat st {};
    // lstat describes a link itself, where stat would describe its target and the mode test below
    // could not see the link.
    if (::lstat(path.c_str(), &st) != 0) {
      return std::unexpected(MergeError::from_fs(platform::fs::fs_error(platform::fs::FsOp::Stat, path, errno)));
    }
    // Seen through lstat a symlink is neither a directory nor a regular file, so it is refused
    // together with sockets, pipes and devices. A missing component has already ended in the Stat
    // error above.
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
      return std::unexpected(MergeError::validation(error::MergeErrorSubject::game(std::string(game_path.as_str())),
                                                    "provenance output contains a symlink or special file"));
    }
  }
  auto bytes = platform::fs::read_file(path, platform::fs::Links::RefuseLast);
  if (!bytes) return std::unexpected(MergeError::from_fs(bytes.error()));
  return platform::hash::blake3_hex(*bytes);
}

std::expected<void, MergeError> write_provenance(const std::filesystem::path& output_dir,
                                                 const model::merge::MergeReport& report) {
  const std::filesystem::path path = output_dir / ".kelm" / "kelm-provenance.json";
  model::merge::MergeProvenanceArtifact artifact{1, {}, report.provenance_mod_names};
  for (const auto& [game_path, definitions] : report.definition_provenance) {
    auto hash = written_file_hash(output_dir, game_path);
    // One file that cannot be hashed gives up the whole sidecar. Nothing has been written at this
    // point, so a sidecar from an earlier run stays as it was.
    if (!hash) return std::unexpected(hash.error());
    artifact.files.emplace(game_path, model::merge::MergeProvenanceFile{std::move(*hash), definitions});
  }
  auto text = output::provenance_sidecar_text(artifact);
  if (!text) return std::unexpected(provenance_sidecar_error(path, text.error()));
  return write_json_file(path, *text);
}

std::expected<void, MergeError> write_trace(const std::filesystem::path& output_dir,
                                            const model::merge::MergeReport& report) {
  const std::filesystem::path path = output_dir / ".kelm" / "kelm-merge-trace.json";
  auto text = output::merge_trace_sidecar_text(report.merge_trace);
  if (!text) return std::unexpected(serialize_error("merge trace sidecar", path, text.error()));
  return write_json_file(path, *text);
}

void remove_stale(const std::filesystem::path& path) {
  // The error is dropped, so a sidecar that cannot be deleted does not fail the stage. A file that
  // is not there is no error for remove in any case.
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace

MergeError provenance_sidecar_error(const std::filesystem::path& path, std::string_view error) {
  return serialize_error("provenance sidecar", path, error);
}

std::expected<void, MergeError> write_merge_report(const std::filesystem::path& output_dir,
                                                   const model::merge::MergeReport& report) {
  return timing::timed_stage("write_merge_report", [&]() -> std::expected<void, MergeError> {
    const std::filesystem::path report_path = output_dir / ".kelm" / "kelm-merge-report.json";
    // A report that cannot be serialised ends the stage here, before the old report or either
    // sidecar has been changed.
    auto text = model::merge::merge_report_json_text(report);
    if (!text) return std::unexpected(serialize_error("merge report", report_path, text.error()));
    if (auto written = write_json_file(report_path, *text); !written) return written;
    // The trace comes after the provenance: when the provenance fails, an old trace file is
    // neither replaced nor deleted, and it then lies beside the new report.
    if (report.definition_provenance.empty()) {
      remove_stale(output_dir / ".kelm" / "kelm-provenance.json");
    } else if (auto written = write_provenance(output_dir, report); !written) {
      return written;
    }
    if (report.merge_trace.empty()) {
      remove_stale(output_dir / ".kelm" / "kelm-merge-trace.json");
    } else if (auto written = write_trace(output_dir, report); !written) {
      return written;
    }
    return {};
  });
}

}  // namespace kelm::merge::analyze
