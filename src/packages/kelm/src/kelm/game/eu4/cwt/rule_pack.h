#pragma once
// The process-wide rule pack: the pack built into the program, or the rule files of the
// directory named by KELM_CWTOOLS_SCHEMA_DIR, loaded once on first use and shared read-only.

#include "kelm/game/schema/cache/rule_pack_cache.h"

#include <cstdint>
#include <expected>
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

// The process-wide pack, loaded on the first call; a load failure ends the process.
std::shared_ptr<const LoadedRulePack> rule_pack();

// The process-wide pack and the override directory it was loaded from.
struct ProcessRulePack {
  std::shared_ptr<const LoadedRulePack> pack;
  std::optional<std::filesystem::path> schema_dir;
};

// The same process-wide pack for callers that must survive a bad override directory (the
// language server answers with an error and may be asked again): a failure is returned as its
// message and not remembered, so the next call loads again; a success fills the cell that
// rule_pack() reads.
std::expected<ProcessRulePack, std::string> try_rule_pack();
const schema::query::CwtQuery& cwt_query();


}  // namespace kelm::game::eu4::cwt
