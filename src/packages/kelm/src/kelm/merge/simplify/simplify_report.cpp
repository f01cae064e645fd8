/*
 * Turns a report into JSON text: removed definitions and findings share one helper for name and
 * position, findings add their reason, and the snapshot printer renders the finished tree.
 */
#include "kelm/merge/simplify/simplify_report.h"

#include <nlohmann/json.hpp>

#include "kelm/game/eu4/base/snapshot/json_text.h"

namespace kelm::merge::simplify {
namespace {

nlohmann::ordered_json located(const std::string& kind, const std::string& name, const std::string& path,
                               std::uint64_t line, std::uint64_t column) {
  // Each inner pair starts with a string, so the list becomes a JSON object, not an array;
  // ordered_json keeps the keys in this order.
  return {{"symbol_kind", kind}, {"name", name}, {"path", path}, {"line", line}, {"column", column}};
}

nlohmann::ordered_json findings_json(const std::vector<SimplifyFinding>& findings) {
  // Starting from array() makes an empty list print as [], where a default value would print null.
  auto out = nlohmann::ordered_json::array();
  for (const auto& f : findings) {
    auto entry = located(f.symbol_kind, f.name, f.path, f.line, f.column);
    entry["reason"] = f.reason;
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace

std::expected<std::string, std::string> simplify_report_json(const SimplifyReport& report) {
  auto removed = nlohmann::ordered_json::array();
  for (const auto& r : report.removed) removed.push_back(located(r.symbol_kind, r.name, r.path, r.line, r.column));
  nlohmann::ordered_json root;
  root["target_mod_id"] = report.target_mod_id;
  root["removed"] = std::move(removed);
  root["kept"] = findings_json(report.kept);
  root["merge_candidates"] = findings_json(report.merge_candidates);
  root["conflicts"] = findings_json(report.conflicts);
  auto text = game::eu4::base::snapshot::pretty_json_text(root);
  // An error from the printer passes through unchanged.
  if (text) text->push_back('\n');
  return text;
}

}  // namespace kelm::merge::simplify
