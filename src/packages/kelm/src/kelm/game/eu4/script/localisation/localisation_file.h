#pragma once
// Reading a localisation file for the keys it defines, the keys it defines twice within one
// language section, and its problems. Readers never fail: problems are parse issues.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <vector>

#include "kelm/model/semantic/parse_issue.h"
#include "kelm/platform/fs/error.h"
#include "kelm/model/semantic/semantic_index.h"

namespace kelm::game::eu4::script::localisation {

inline constexpr std::string_view kMissingHeaderMessage = "missing or invalid localisation header";
inline constexpr std::string_view kInvalidEntryMessage = "invalid localisation entry";

struct ParsedLocalisation {
  std::vector<model::semantic::LocalisationDefinition> definitions;  // line order
  std::vector<model::semantic::LocalisationDuplicate> duplicates;    // line order
  std::vector<model::semantic::ParseIssue> issues;
};

[[nodiscard]] ParsedLocalisation parse_localisation_text(std::string_view mod_id, std::string_view path,
                                                         std::string_view bytes);

// The same for bytes already read; a read failure is one issue at line 1.
[[nodiscard]] ParsedLocalisation localisation_from_read(
    std::string_view mod_id, std::string_view path, const std::expected<std::vector<std::uint8_t>, platform::fs::FsError>& bytes);

// Reads the file at `physical_path`; a read failure is one issue at line 1.
[[nodiscard]] ParsedLocalisation load_localisation_file(std::string_view mod_id,
                                                        const std::filesystem::path& physical_path,
                                                        std::string_view path);

}  // namespace kelm::game::eu4::script::localisation
