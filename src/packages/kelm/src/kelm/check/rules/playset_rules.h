#pragma once
// Rules over the playset as a list of mods: entries with missing or repeated fields,
// descriptors that cannot be read, files several mods ship, dependencies no mod satisfies,
// descriptors that target another game version, and scripted effects several mods define.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "kelm/check/rules/check_context.h"
#include "kelm/model/analysis/finding.h"
#include "kelm/model/merge/report_findings.h"

namespace kelm::game::eu4::analysis::rules {

using model::analysis::Finding;

std::vector<Finding> check_required_fields(const CheckContext& context);
std::vector<Finding> check_duplicate_mod_identity(const CheckContext& context);
std::vector<Finding> check_missing_descriptor(const CheckContext& context);
std::vector<Finding> check_file_conflict(const CheckContext& context);
std::vector<Finding> check_missing_dependency(const CheckContext& context);
std::vector<Finding> check_duplicate_scripted_effect(const CheckContext& context);

std::vector<model::merge::VersionMismatchFinding> detect_version_mismatch(const CheckContext& context,
                                                                          std::string_view game_version);

// (major, minor) of "1.37", "v1.37.5", "\"1.37.*\""; none for "*", a fourth part or a
// non-number.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_game_version(std::string_view text);
std::optional<std::uint32_t> parse_version_number(std::string_view text);

}  // namespace kelm::game::eu4::analysis::rules
