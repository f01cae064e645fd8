#pragma once
// The process-wide rule pack: the pack built into the program, or the rule files of the
// directory named by KELM_CWTOOLS_SCHEMA_DIR, loaded once on first use and shared read-only.

#include "game/schema/cache/rule_pack_cache.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::game::eu4::cwt {

using schema::cache::LoadedRulePack;

inline constexpr std::string_view kSchemaOverrideVariable = "KELM_CWTOOLS_SCHEMA_DIR";

// The directory of KELM_CWTOOLS_SCHEMA_DIR when set and not empty.
std::optional<std::filesystem::path> cwt_schema_override();

std::span<const std::uint8_t> builtin_rule_pack_bytes();
// The 64-digit source id of the built-in pack, as the build recorded it.
std::string_view builtin_rule_pack_source_id();

// Loads the built-in pack, or compiles the override directory; a failure ends the process with
// its fatal message.
LoadedRulePack load_rule_pack(const std::optional<std::filesystem::path>& override_dir);

// The process-wide pack, loaded on the first call.
std::shared_ptr<const LoadedRulePack> rule_pack();
const schema::query::CwtQuery& cwt_query();

// The lines of the long version text about the rule pack: the embedded pack's id, and the
// override directory when one is set.
std::vector<std::string> cwt_schema_version_lines();

}  // namespace kelm::game::eu4::cwt
