/*
 * Brings a staging directory to a known state and writes the two metadata files into it.
 * Preparation creates a missing root, empties an existing directory or refuses anything else, and
 * only then writes the plan and the report. The metadata writer can also be called alone, with the
 * plan as a model or as text serialised beforehand; both forms end in the same code. The first
 * failure ends the work, so an error part way can leave the root partly emptied or without its
 * report.
 */
#include "kelm/merge/output/materialize/staging_root.h"

#include <fmt/format.h>

#include <string>
#include <system_error>

#include "kelm/merge/output/staged_text_file.h"
#include "kelm/platform/fs/error.h"

namespace kelm::merge::output {

namespace {

namespace fs = std::filesystem;
using error::MergeError;
using platform::fs::FsOp;
using platform::fs::IoError;

// Keeps the operation and path beside the system error code, so the message tells which step
// failed on which entry.
MergeError staging_fs_error(FsOp op, const fs::path& path, const std::error_code& ec) {
  return MergeError::from_fs(platform::fs::fs_error(op, path, ec.value()));
}

// Removes every entry of `root`: a directory (not a link to one) with its contents, anything
// else as a file, so that a link inside the root never leads the removal outside it.
std::expected<void, MergeError> empty_directory(const fs::path& root) {
  std::error_code ec;
  fs::directory_iterator entries(root, ec);
  if (ec) return std::unexpected(staging_fs_error(FsOp::Open, root, ec));
  // The increment that takes an error code does not throw: on failure it makes the iterator equal
  // to the end and leaves the code set. The loop then stops as if finished, which is why the code
  // is checked again after it.
  for (; entries != fs::directory_iterator(); entries.increment(ec)) {
    const fs::path entry = entries->path();
    const fs::file_status status = fs::symlink_status(entry, ec);
    // An entry that vanished between listing and inspection is already in the wanted state. The
    // next successful increment clears the code, so this case does not leak into the check after
    // the loop.
    if (ec == std::errc::no_such_file_or_directory) continue;
    if (ec) return std::unexpected(staging_fs_error(FsOp::Stat, entry, ec));
    if (fs::is_directory(status)) {
      fs::remove_all(entry, ec);
    } else {
      fs::remove(entry, ec);
    }
    if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(staging_fs_error(FsOp::Remove, entry, ec));
  }
  // Set here only when the increment failed, which means that entries may remain in the directory.
  if (ec) return std::unexpected(staging_fs_error(FsOp::Read, root, ec));
  return {};
}

std::expected<void, MergeError> write_json_file(const fs::path& file,
                                                const std::expected<std::string, std::string>& text) {
  // A serialiser's message becomes an I/O error naming the target file, and nothing is written.
  if (!text) {
    return std::unexpected(
        MergeError::from_io(IoError::other(fmt::format("failed to serialize {}: {}", file.string(), text.error()))));
  }
  return stage_text_file(file, *text);
}

}  // namespace

std::expected<void, MergeError> prepare_staging_root(const fs::path& staging_root,
                                                     const model::merge::MergePlanResult& plan,
                                                     const model::merge::MergeReport& report) {
  std::error_code ec;
  // The status is that of the path itself and not of a link's target, so a root that is a link to
  // a directory is refused below and its target is not emptied.
  const fs::file_status status = fs::symlink_status(staging_root, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return std::unexpected(staging_fs_error(FsOp::Stat, staging_root, ec));
  }
  if (!fs::exists(status)) {
    fs::create_directories(staging_root, ec);
    if (ec) return std::unexpected(staging_fs_error(FsOp::Create, staging_root, ec));
  } else if (!fs::is_directory(status)) {
    return std::unexpected(MergeError::from_io(
        IoError::invalid_data(fmt::format("output staging root is not a directory: {}", staging_root.string()))));
  } else if (auto emptied = empty_directory(staging_root); !emptied) {
    return emptied;
  }
  return write_merge_metadata_files(staging_root, plan, report);
}

std::expected<void, MergeError> write_merge_metadata_files(const fs::path& staging_root,
                                                           const model::merge::MergePlanResult& plan,
                                                           const model::merge::MergeReport& report) {
  // Serialises the plan here and passes on the result, failure included, to the overload below.
  return write_merge_metadata_files(staging_root, model::merge::merge_plan_json_text(plan), report);
}

std::expected<void, MergeError> write_merge_metadata_files(const fs::path& staging_root,
                                                           const std::expected<std::string, std::string>& plan_text,
                                                           const model::merge::MergeReport& report) {
  const fs::path metadata = staging_root / ".kelm";
  if (auto written = write_json_file(metadata / "kelm-merge-plan.json", plan_text); !written) return written;
  return write_json_file(metadata / "kelm-merge-report.json", model::merge::merge_report_json_text(report));
}

}  // namespace kelm::merge::output
