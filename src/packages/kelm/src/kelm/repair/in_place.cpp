/*
 * Replaces mod files by their repaired bytes and keeps a backup from which the change can be
 * undone. The work runs in a fixed order: check the hashes, resolve the paths, copy every
 * original, write the manifest, and only then touch the first source. An error before that last
 * step therefore leaves all sources as they were. The list of files and the list of resolved
 * places run in parallel, and the shared index also names the backup copies. The hash check at the
 * start is shared with the writing of a patch mod.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kelm/game/eu4/base/snapshot/data_layout.h"
#include "kelm/logging/log.h"
#include "kelm/platform/fs/atomic_write.h"
#include "kelm/platform/fs/clone.h"
#include "kelm/platform/fs/file.h"
#include "kelm/platform/hash/sha256.h"
#include "kelm/repair/apply_repairs.h"
#include "kelm/repair/backup_paths.h"
#include "kelm/util/utf8_validate.h"

namespace kelm::repair {
namespace {

namespace fs = platform::fs;

RepairError io_error(const fs::FsError& error) { return RepairError(error.display()); }

// Names the backup directory; a clock set before 1970 gives 0 instead of wrapping to a huge
// unsigned number.
std::uint64_t stamp_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// A copy is kept only when its bytes are those the plan read, and it is on disk before any
// source is replaced.
std::expected<void, RepairError> copy_verified(const FileRepair& file, const std::filesystem::path& source,
                                               const std::filesystem::path& copy) {
  // The copy is read back and hashed, not the source, so the check covers the bytes that a restore
  // will use. It also catches a source that changed after verify_unchanged read it.
  if (auto cloned = fs::clone_file(source, copy); !cloned) return std::unexpected(io_error(cloned.error()));
  auto fd = fs::open_read(copy, fs::Links::RefuseLast);
  if (!fd) return std::unexpected(io_error(fd.error()));
  auto bytes = fs::read_all(*fd, copy);
  if (!bytes) return std::unexpected(io_error(bytes.error()));
  if (platform::hash::sha256_hex(*bytes) != file.sha256_before) {
    return std::unexpected(RepairError(fmt::format("{} changed since the repairs were planned; plan them again",
                                                   file.source.string())));
  }
  // This flushes the contents of the copy; its directory entry is flushed later, by the sync_dir
  // call on "files".
  if (::fsync(fd->get()) != 0) {
    return std::unexpected(RepairError(fmt::format("cannot flush {}: {}", copy.string(), std::strerror(errno))));
  }
  return {};
}

// Where a repaired file really is: its canonical absolute path and that of its mod root.
struct PlacedFile {
  std::filesystem::path source;
  std::filesystem::path mod_root;
};

// Resolved once, before anything is written, so that the manifest names the same files from any
// directory and the writes go where the manifest says. A file reached through a link inside its
// mod is refused: a restore would not write through that link, so the repair could not be undone.
std::expected<std::vector<PlacedFile>, RepairError> place_files(std::span<const FileRepair> files) {
  // Stays parallel to `files`: placed[n] belongs to files[n], and later steps pair them by index.
  // That holds because a file that cannot be placed ends the whole call instead of being skipped.
  std::vector<PlacedFile> placed;
  placed.reserve(files.size());
  for (const FileRepair& f : files) {
    const auto root = mod_root_above(f.source, f.path);
    if (!root) {
      return std::unexpected(
          RepairError(fmt::format("{} does not name {} inside its mod", f.source.string(), f.path.str())));
    }
    std::error_code ec;
    PlacedFile p{std::filesystem::canonical(f.source, ec), {}};
    // The root is empty when the source is the relative game path itself. canonical fails on an
    // empty path, so the current directory is named explicitly.
    if (!ec) p.mod_root = std::filesystem::canonical(root->empty() ? std::filesystem::path(".") : *root, ec);
    if (ec) return std::unexpected(RepairError(fmt::format("cannot resolve {}: {}", f.source.string(), ec.message())));
    // A link at or above the mod root resolves alike on both sides and passes. A link below it
    // does not: if /m/common points to /s, the source /m/common/x.txt resolves to /s/x.txt, while
    // root and game path give /m/common/x.txt.
    if (p.source != f.path.as_path().to_physical(p.mod_root)) {
      return std::unexpected(RepairError(
          fmt::format("{} is reached through a symbolic link inside its mod; a repair there could not be undone",
                      f.source.string())));
    }
    placed.push_back(std::move(p));
  }
  return placed;
}

// Entry n must describe the copy that repair_in_place stored as files/n, so both number the files
// by their position in the span.
std::expected<std::string, RepairError> manifest_json(std::span<const FileRepair> files,
                                                      std::span<const PlacedFile> placed) {
  nlohmann::ordered_json entries = nlohmann::ordered_json::array();
  for (std::size_t n = 0; n < files.size(); ++n) {
    const FileRepair& f = files[n];
    // JSON text is UTF-8 and dump throws on other bytes, while a native path may hold any; such a
    // path becomes an ordinary error here.
    if (!util::is_valid_utf8(placed[n].source.native()) || !util::is_valid_utf8(placed[n].mod_root.native())) {
      return std::unexpected(RepairError("path contains invalid UTF-8 characters"));
    }
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["mod_id"] = f.mod_id;
    entry["path"] = f.path.str();
    entry["source"] = placed[n].source.native();
    entry["mod_root"] = placed[n].mod_root.native();
    entry["backup"] = fmt::format("files/{}", n);
    entry["sha256_before"] = f.sha256_before;
    entry["sha256_after"] = f.sha256_after;
    entries.push_back(std::move(entry));
  }
  nlohmann::ordered_json manifest = nlohmann::ordered_json::object();
  manifest["files"] = std::move(entries);
  return manifest.dump(2);
}

// Compares the paths as text only. With /tmp as the temporary directory, /tmp/k/5 gives k/5 and
// counts as inside, while /home/k gives ../home/k and does not. If the temporary directory is
// unknown the answer is false, which costs no more than a warning.
bool under_temp_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  const auto temp = std::filesystem::temp_directory_path(ec);
  if (ec) return false;
  const auto rel = dir.lexically_relative(temp);
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

// Compares hashes of the raw bytes and stops at the first file that differs or cannot be read.
// Both ways of writing a plan call it before they create anything.
std::expected<void, RepairError> verify_unchanged(std::span<const FileRepair> files) {
  for (const FileRepair& f : files) {
    auto bytes = fs::read_file(f.source);
    if (!bytes) return std::unexpected(io_error(bytes.error()));
    if (platform::hash::sha256_hex(*bytes) != f.sha256_before) {
      return std::unexpected(
          RepairError(fmt::format("{} changed since the repairs were planned; plan them again", f.source.string())));
    }
  }
  return {};
}

std::expected<InPlaceRepair, RepairError> repair_in_place(std::span<const FileRepair> files) {
  if (auto verified = verify_unchanged(files); !verified) return std::unexpected(verified.error());
  auto placed = place_files(files);
  if (!placed) return std::unexpected(placed.error());
  // Absolute, so that the printed undo command works from any directory.
  std::error_code ec;
  const std::filesystem::path parent =
      std::filesystem::absolute(game::eu4::base::snapshot::data_root() / "repair-backups", ec);
  if (ec) return std::unexpected(RepairError(fmt::format("cannot resolve the backup directory: {}", ec.message())));
  const std::filesystem::path dir = parent / std::to_string(stamp_now());
  // The parent may exist already, which create_directories accepts. The stamped directory is made
  // by mkdir instead, because that reports an existing one as EEXIST.
  std::filesystem::create_directories(parent, ec);
  if (ec) return std::unexpected(RepairError(fmt::format("cannot create {}: {}", parent.string(), ec.message())));
  // Exclusive: two repairs in one millisecond must not share (and overwrite) one backup.
  if (::mkdir(dir.c_str(), 0777) != 0) {
    if (errno == EEXIST) return std::unexpected(RepairError(fmt::format("{} already exists; try again", dir.string())));
    return std::unexpected(RepairError(fmt::format("cannot create {}: {}", dir.string(), std::strerror(errno))));
  }
  if (under_temp_dir(dir)) {
    KELM_WARN("kelm::repair", "the backups are in the temporary directory, which the system may clear: {}",
              dir.string());
  }
  std::filesystem::create_directory(dir / "files", ec);
  if (ec) return std::unexpected(RepairError(fmt::format("cannot create {}: {}", (dir / "files").string(), ec.message())));
  for (std::size_t n = 0; n < files.size(); ++n) {
    if (auto copied = copy_verified(files[n], (*placed)[n].source, dir / "files" / std::to_string(n)); !copied) {
      return std::unexpected(copied.error());
    }
  }
  // Written after all copies have passed their hash check, so a manifest never lists a copy that
  // was not verified.
  auto manifest = manifest_json(files, *placed);
  if (!manifest) return std::unexpected(manifest.error());
  fs::AtomicWriteOptions durable;
  durable.durable = true;
  if (auto w = fs::write_atomically(dir / "manifest.json", *manifest, durable); !w) {
    return std::unexpected(io_error(w.error()));
  }
  if (auto synced = fs::sync_dir(dir / "files"); !synced) return std::unexpected(io_error(synced.error()));
  InPlaceRepair done{0, dir};
  for (std::size_t n = 0; n < files.size(); ++n) {
    // A failure here leaves the files before n replaced, hence the backup directory in the
    // message. If the second of three files fails, a restore puts back the first and reports the
    // others as left, since they do not hold the repaired bytes.
    if (auto w = fs::write_atomically((*placed)[n].source, files[n].bytes_after, durable); !w) {
      return std::unexpected(
          RepairError(fmt::format("{}; the originals are in {}", w.error().display(), dir.string())));
    }
    ++done.written;
  }
  return done;
}

}  // namespace kelm::repair
