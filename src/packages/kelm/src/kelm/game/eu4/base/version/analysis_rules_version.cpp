/*
 * Builds the version texts from the catalogue digest, the contract fingerprint and the rule pack's
 * source id. The formatting functions depend on their arguments, while the process-wide accessors
 * supply the current values and keep each result in a function-local static. The first request for
 * the per-mod tag therefore triggers the whole chain: rule pack, catalogue digest, version, tag.
 */
#include "kelm/game/eu4/base/version/analysis_rules_version.h"

#include <fmt/format.h>

#include "kelm/game/eu4/analysis/param_contracts/param_contracts.h"
#include "kelm/game/eu4/base/data/embedded_documents.h"
#include "kelm/game/eu4/cwt/rule_pack.h"
#include "kelm/platform/hash/hex.h"
#include "kelm/platform/hash/sha256.h"

namespace kelm::game::eu4::base::version {

const std::string& catalog_digest() {
  static const std::string digest = [] {
    const auto full = platform::hash::sha256(data::builtin_catalog_json());
    return platform::hash::to_hex(std::span<const std::uint8_t>(full.data(), 8));
  }();
  return digest;
}

std::string format_analysis_rules_version(std::string_view catalog, std::string_view contracts,
                                          std::span<const std::uint8_t, 32> rule_pack_source_id) {
  // Eight bytes give 16 hex digits. With 16-digit catalogue and contract texts the length is
  // 7+6+9+16+11+16+5+16 = 86.
  const std::string cwt = platform::hash::to_hex(rule_pack_source_id.first<8>());
  return fmt::format("rules-v{}-catalog-{}-contracts-{}-cwt-{}", kRulesBaseVersion, catalog, contracts, cwt);
}

std::string analysis_rules_version_for(std::span<const std::uint8_t, 32> rule_pack_source_id) {
  return format_analysis_rules_version(catalog_digest(), analysis::param_contracts::param_contract_registry_fingerprint(),
                                       rule_pack_source_id);
}

std::string mod_snapshot_tag(std::string_view analysis_rules_version) {
  return fmt::format("{}-{}", kProgramVersion, analysis_rules_version);
}

const std::string& analysis_rules_version() {
  // Initialised once, even with concurrent first callers; a rule pack change after that does not
  // alter the text.
  static const std::string version = [] {
    const auto pack = cwt::rule_pack();
    return analysis_rules_version_for(pack->source_id.bytes);
  }();
  return version;
}

const std::string& per_mod_snapshot_tag() {
  static const std::string tag = mod_snapshot_tag(analysis_rules_version());
  return tag;
}

}  // namespace kelm::game::eu4::base::version
