#pragma once
// A rule source: the .cwt files under a directory, their order, how their bytes are prepared and
// decoded, and the content identifier of the whole source.

#include "kelm/game/schema/error.h"

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::game::schema::source {

struct CwtSchemaId {
  std::array<std::uint8_t, 32> bytes{};

  static std::optional<CwtSchemaId> from_hex(std::string_view text);
  std::string to_hex() const;
  friend bool operator==(const CwtSchemaId&, const CwtSchemaId&) = default;
};

// Rule files below `root` (links not followed), sorted by lower-cased relative path, then by
// full path; never empty.
std::expected<std::vector<std::filesystem::path>, CwtLoadError> discover_rule_files(const std::filesystem::path& root);

std::expected<CwtSchemaId, CwtLoadError> compute_schema_id(const std::filesystem::path& root);

// Every CR LF pair and lone CR becomes one LF. Without a CR the input is returned as is.
std::string normalize_line_endings(std::string bytes);

// Byte-order marks, UTF-8, then windows-1252; never fails.
std::string decode_rule_text(std::string prepared);

std::expected<std::string, CwtLoadError> read_file_bytes(const std::filesystem::path& path);

// Relative path of `file` below `root` with '/' separators, or the whole path when it is not below.
std::string relative_rule_path(const std::filesystem::path& root, const std::filesystem::path& file);

}  // namespace kelm::game::schema::source
