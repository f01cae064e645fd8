/*
 * Loads a descriptor in three steps: bytes are read from a file checked both before and after
 * opening, parsed into a raw record, then converted to the mod's or the launcher's form. Both
 * loaders share the first two steps and differ only in the conversion, which can fail just for a
 * mod's own descriptor. Every failure comes back as a ParseError carrying the path.
 */
#include "kelm/playset/descriptor/load_descriptor.h"

#include <fmt/format.h>

#include <string_view>

#include "kelm/platform/fs/file.h"
#include "kelm/platform/fs/identity.h"
#include "kelm/playset/descriptor/raw_descriptor.h"
#include "kelm/util/debug_quoted.h"
#include "kelm/util/utf8_validate.h"

namespace kelm::playset::descriptor {
namespace {

namespace fs = kelm::platform::fs;

// Lossy, so for messages only; file access uses the path itself.
std::string shown(const std::filesystem::path& path) { return util::to_lossy_utf8(path.native()); }

// The parser knows nothing of files and reports plain text, so the path is attached to its error
// here.
std::expected<RawModDescriptor, ParseError> read_raw(const std::filesystem::path& path) {
  auto bytes = read_descriptor_bytes(path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto raw = parse_raw_descriptor(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!raw) return std::unexpected(ParseError::format(path, std::move(raw.error())));
  return std::move(*raw);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, ParseError> read_descriptor_bytes(const std::filesystem::path& path) {
  // Asks about the path itself without following a link, so a link or directory is turned down
  // with a clear message before anything is opened.
  auto own = fs::file_identity(path, fs::FollowLinks::No);
  if (!own) return std::unexpected(ParseError::io(path, own.error()));
  if (own->kind != fs::FileKind::Regular)
    return std::unexpected(ParseError::io(path, fmt::format("descriptor must be a regular file, not a symlink: {}", shown(path))));
  // The open does not insist on a regular file; the kind is checked on the opened file below.
  auto fd = fs::open_read(path, fs::Links::RefuseLast, /*regular_only=*/false);
  if (!fd) return std::unexpected(ParseError::io(path, fd.error()));
  // Taken from the open descriptor, so it describes the file whose bytes are read next, even if
  // the path has come to name another one since the first check.
  auto opened = fs::file_identity(fd->get(), path);
  if (!opened) return std::unexpected(ParseError::io(path, opened.error()));
  if (opened->kind != fs::FileKind::Regular)
    return std::unexpected(ParseError::io(path, fmt::format("descriptor must be a regular file: {}", shown(path))));
  auto bytes = fs::read_all(*fd, path);
  if (!bytes) return std::unexpected(ParseError::io(path, bytes.error()));
  return std::move(*bytes);
}

std::expected<ModDescriptor, ParseError> load_descriptor(const std::filesystem::path& path) {
  auto raw = read_raw(path);
  if (!raw) return std::unexpected(std::move(raw.error()));
  // raw is consumed here; on failure the error brings back the offending value with its reason,
  // and both go into the message.
  auto descriptor = ModDescriptor::try_from(std::move(*raw));
  if (!descriptor) {
    const auto& [value, reason] = descriptor.error();
    return std::unexpected(ParseError{path,
                                      fmt::format("replace_path {} is not a directory under the game root: {}",
                                                  util::debug_quoted(value), reason.display()),
                                      ParseError::Kind::ReplacePath});
  }
  return std::move(*descriptor);
}

std::expected<LauncherDescriptor, ParseError> load_launcher_descriptor(const std::filesystem::path& path) {
  auto raw = read_raw(path);
  if (!raw) return std::unexpected(std::move(raw.error()));
  return LauncherDescriptor::from(std::move(*raw));
}

}  // namespace kelm::playset::descriptor
