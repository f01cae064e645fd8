/*
 * Fills every finding of this rule as a strict error with a fixed confidence, taking the kind's
 * text once so that message and evidence name the kind alike.
 */
#include "kelm/model/analysis/stale_vanilla_fallback.h"

#include <fmt/format.h>

namespace kelm::model::analysis {

Finding stale_vanilla_fallback_finding(std::string mod_id, std::string path,
                                       semantic::SymbolKind kind, std::string_view name,
                                       std::uint64_t line, std::uint64_t column,
                                       std::string_view rationale) {
  const std::string_view kind_text = semantic::symbol_kind_text(kind);
  Finding finding;
  finding.rule_id = "stale-vanilla-fallback";
  finding.severity = Severity::Error;
  finding.channel = FindingChannel::Strict;
  finding.message = fmt::format("stale vanilla fallback: {} {}", kind_text, name);
  finding.mod_id = std::move(mod_id);
  finding.path = std::move(path);
  // The rationale comes last and may hold spaces, as the header's constant does, so a reader must
  // take everything after `rationale=` as its value.
  finding.evidence = fmt::format("reference_kind={} reference_name={} rationale={}", kind_text,
                                 name, rationale);
  finding.line = line;
  finding.column = column;
  finding.confidence = 0.95F;
  return finding;
}

}  // namespace kelm::model::analysis
