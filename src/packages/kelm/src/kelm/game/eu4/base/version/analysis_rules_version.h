#pragma once
// The analysis rules version: one text naming the knowledge an analysis ran with (the rules'
// version number, the exact built-in catalogue, the registered parameter contracts and the
// schema rule pack in use), recorded with stored analysis data so that data built with other
// knowledge is rebuilt. The per-mod snapshot tag prefixes it with the program's version.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kelm::game::eu4::base::version {

inline constexpr std::string_view kRulesBaseVersion = "0.0.22";
inline constexpr std::string_view kProgramVersion = "0.0.2";

// 16 lowercase hex digits: the first 8 bytes of the SHA-256 of the embedded catalogue text,
// exactly as embedded. Computed once.
const std::string& catalog_digest();

// "rules-v{base}-catalog-{catalogue}-contracts-{contracts}-cwt-{first 16 hex digits of the
// rule pack's source id}" (86 characters).
std::string format_analysis_rules_version(std::string_view catalog_digest, std::string_view contracts_fingerprint,
                                          std::span<const std::uint8_t, 32> rule_pack_source_id);

// The version for the rule pack whose source identifier is `rule_pack_source_id`, with the
// embedded catalogue and the registered contracts.
std::string analysis_rules_version_for(std::span<const std::uint8_t, 32> rule_pack_source_id);

// "0.0.2-{analysis rules version}" (92 characters).
std::string mod_snapshot_tag(std::string_view analysis_rules_version);

// The version of this process: the embedded catalogue, the registered contracts and the
// process-wide rule pack (the built-in one, or KELM_CWTOOLS_SCHEMA_DIR's). Computed once;
// loads the rule pack on first use.
const std::string& analysis_rules_version();

// The per-mod snapshot tag of this process, mod_snapshot_tag(analysis_rules_version()).
const std::string& per_mod_snapshot_tag();

}  // namespace kelm::game::eu4::base::version
