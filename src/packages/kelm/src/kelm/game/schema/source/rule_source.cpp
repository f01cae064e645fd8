/*
 * Collects the .cwt files below a directory in a reproducible order, reads their bytes, and turns
 * them into either a content identifier or UTF-8 text. The identifier chains the steps here:
 * discovery fixes the order, then each file is read, its line ends are unified, and path and bytes
 * go into one SHA-256. Decoding is a separate step that the identifier does not use, so the same
 * text in another encoding gives another identifier.
 */
#include "kelm/game/schema/source/rule_source.h"

#include "kelm/platform/hash/sha256.h"
#include "kelm/util/ascii.h"
#include "kelm/util/utf16.h"
#include "kelm/util/utf8_validate.h"
#include "kelm/util/windows1252.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>

namespace kelm::game::schema::source {
namespace fs = std::filesystem;
namespace {

std::string utf16_text(std::string_view bytes, bool big_endian) {
  std::string out;
  util::decode_utf16(bytes, big_endian, out);
  return out;
}

}  // namespace

// Takes exactly 64 hex digits, high nibble first, so "1f" becomes 1 * 16 + 15 = 31. Either case is
// read, but to_hex writes lower case, so upper-case input does not come back letter for letter.
std::optional<CwtSchemaId> CwtSchemaId::from_hex(std::string_view text) {
  if (text.size() != 64) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  CwtSchemaId id;
  for (std::size_t i = 0; i < 32; ++i) {
    const int hi = nibble(text[2 * i]);
    const int lo = nibble(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    id.bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return id;
}

std::string CwtSchemaId::to_hex() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(64, '0');
  for (std::size_t i = 0; i < 32; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  return out;
}

// Works on the path texts alone and never touches the disk, so both paths must be given in the
// same form, both absolute or both relative. An empty result or a leading ".." means `file` is not
// below `root`.
std::string relative_rule_path(const fs::path& root, const fs::path& file) {
  const auto rel = file.lexically_relative(root);
  if (rel.empty() || *rel.begin() == "..") return file.generic_string();
  return rel.generic_string();
}

std::expected<std::vector<fs::path>, CwtLoadError> discover_rule_files(const fs::path& root) {
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  if (ec) return std::unexpected(CwtLoadError::io_error(root, ec));
  std::vector<fs::path> files;
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(CwtLoadError::io_error(root, ec));
    const auto& entry = *it;
    // The status is that of the link itself, so a symbolic link to a rule file is not regular and
    // is passed over.
    const auto status = entry.symlink_status(ec);
    if (ec) return std::unexpected(CwtLoadError::io_error(entry.path(), ec));
    if (status.type() != fs::file_type::regular) continue;
    const auto name = entry.path().filename().string();
    const auto dot = name.rfind('.');
    // The extension is compared with case, and a file named just ".cwt" counts as having none.
    if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "cwt") continue;
    files.push_back(entry.path());
  }
  // A failed increment turns the iterator into the end iterator, which leaves the loop before the
  // test inside it runs. Without this check a partly listed tree would pass as complete.
  if (ec) return std::unexpected(CwtLoadError::io_error(root, ec));
  if (files.empty()) return std::unexpected(CwtLoadError::no_rule_files(root));
  if (files.size() > 1) {
    std::vector<std::pair<std::string, fs::path>> keyed;
    keyed.reserve(files.size());
    // std::move is only a cast here: the path is moved inside emplace_back, after the key has been
    // built from it.
    for (auto& f : files) keyed.emplace_back(util::ascii_lowercase(relative_rule_path(root, f)), std::move(f));
    // Names that differ only in case share a key, so the path elements break the tie and the order
    // does not depend on how the directory was listed.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
      if (a.first != b.first) return a.first < b.first;
      return std::lexicographical_compare(a.second.begin(), a.second.end(), b.second.begin(), b.second.end(),
                                          [](const fs::path& x, const fs::path& y) { return x.native() < y.native(); });
    });
    files.clear();
    for (auto& [k, f] : keyed) files.push_back(std::move(f));
  }
  return files;
}

std::expected<std::string, CwtLoadError> read_file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(CwtLoadError::io_error(path, std::error_code(errno, std::generic_category())));
  std::string bytes;
  in.seekg(0, std::ios::end);
  const auto size = in.tellg();
  if (size > 0) {
    bytes.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(bytes.data(), size);
  }
  // An empty file skips the read and gives an empty string; a read that delivers fewer bytes than
  // the measured size sets the fail state and ends here.
  if (in.bad() || (size > 0 && !in))
    return std::unexpected(CwtLoadError::io_error(path, std::make_error_code(std::errc::io_error)));
  return bytes;
}

std::expected<CwtSchemaId, CwtLoadError> compute_schema_id(const fs::path& root) {
  auto files = discover_rule_files(root);
  if (!files) return std::unexpected(files.error());
  platform::hash::Sha256Hasher sha;
  // Writes the low byte first on any host, so the identifier does not depend on the machine's byte
  // order.
  const auto update_u64 = [&](std::uint64_t v) {
    std::uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    sha.update(std::span<const std::uint8_t>(b, 8));
  };
  sha.update(std::string_view("kelm-cwt-schema-id/v2\n"));
  for (const auto& f : *files) {
    auto bytes = read_file_bytes(f);
    if (!bytes) return std::unexpected(bytes.error());
    const auto rel = relative_rule_path(root, f);
    // The length before each path and each content marks where it ends; otherwise "ab" then "c"
    // would hash like "a" then "bc". The path keeps its case here, unlike in the sort key.
    update_u64(rel.size());
    sha.update(std::string_view(rel));
    const auto prepared = normalize_line_endings(std::move(*bytes));
    update_u64(prepared.size());
    sha.update(std::string_view(prepared));
  }
  return CwtSchemaId{sha.finalize()};
}

// Rewrites in place: `out` never overtakes `i`, since a line end shrinks or keeps its length. The
// six bytes a CR LF b CR c become the five bytes a LF b LF c.
std::string normalize_line_endings(std::string bytes) {
  const auto first = bytes.find('\r');
  if (first == std::string::npos) return bytes;
  std::size_t out = first;
  for (std::size_t i = first; i < bytes.size(); ++i) {
    if (bytes[i] == '\r') {
      bytes[out++] = '\n';
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      bytes[out++] = bytes[i];
    }
  }
  bytes.resize(out);
  return bytes;
}

std::string decode_rule_text(std::string prepared) {
  const std::string_view s = prepared;
  // The mark is itself valid UTF-8, so it has to be removed before the validity test below, which
  // would return it as part of the text.
  if (s.size() > 2 && s.starts_with("\xEF\xBB\xBF")) return util::to_lossy_utf8(s.substr(3));
  if (s.size() == 3 && s == "\xEF\xBB\xBF") return {};
  if (s.size() >= 2 && s.starts_with("\xFF\xFE")) return utf16_text(s.substr(2), false);
  if (s.size() >= 2 && s.starts_with("\xFE\xFF")) return utf16_text(s.substr(2), true);
  if (util::is_valid_utf8(s)) return prepared;
  // No encoding detector is available here; the East Asian guesses are left out and the text
  // is read as windows-1252, the game's own encoding.
  std::string out;
  util::decode_windows1252(s, out);
  return out;
}

}  // namespace kelm::game::schema::source
