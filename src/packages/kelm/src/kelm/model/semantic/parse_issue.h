#pragma once
// A parse problem as documents and indexes keep it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "kelm/model/document/isolation.h"
#include "kelm/model/document/source_repair.h"
#include "kelm/util/shared_text.h"

namespace kelm::model::semantic {

using Text = util::SharedText;

struct ParseIssue {
  Text mod_id;
  Text path;
  std::uint64_t line = 1;    // start of the problem, from 1
  std::uint64_t column = 1;  // from 1
  std::string message;
  std::optional<document::SourceRepair> repair;
  std::optional<document::Isolation> isolation;

  // Neither repaired nor isolated: the file did not parse cleanly.
  bool is_unrepaired() const { return !repair.has_value() && !isolation.has_value(); }

  friend bool operator==(const ParseIssue&, const ParseIssue&) = default;
};

// An issue without repair or isolation at a place of a file.
inline ParseIssue parse_issue_at(std::string_view mod_id, std::string_view path, std::uint64_t line,
                                 std::uint64_t column, std::string message) {
  return ParseIssue{Text(mod_id), Text(path), line, column, std::move(message), std::nullopt, std::nullopt};
}

// A file parsed cleanly when none of its issues is unrepaired.
bool parse_ok(std::span<const ParseIssue> issues);

// {"mod_id", "path", "line", "column", "message", "repair", "isolation"}; an absent repair or
// isolation is null.
void to_json(nlohmann::ordered_json& out, const ParseIssue& issue);

}  // namespace kelm::model::semantic
