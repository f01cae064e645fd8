#pragma once
// What every visibility rule returns: its findings split by channel, in the rule's own order,
// and the small helpers the rules share to build and de-duplicate them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "kelm/model/analysis/finding.h"
#include "kelm/model/semantic/semantic_index.h"

namespace kelm::game::eu4::analysis {

using model::analysis::Finding;
using model::analysis::FindingChannel;
using model::analysis::Severity;

struct RuleFindings {
  std::vector<Finding> strict;
  std::vector<Finding> advisory;

  // Files the finding under its channel.
  void add(Finding finding);
  // Appends both lists of `other`, keeping their order.
  void append(RuleFindings&& other);
};

// Where a rule's finding points and how sure it is; the rest comes from the rule.
struct FindingSite {
  std::string_view mod_id;
  std::string_view path;
  std::uint64_t line = 1;
  std::uint64_t column = 1;
};

Finding make_rule_finding(std::string_view rule_id, std::string message, const FindingSite& site,
                          std::optional<std::string> evidence, FindingChannel channel, Severity severity,
                          float confidence);

// First-occurrence filter over the fields of a finding's repeat key.
class RepeatFilter {
 public:
  // True the first time these parts are seen, in this order.
  bool first(std::initializer_list<std::string_view> parts);

 private:
  std::unordered_set<std::string> seen_;
};

// The text of a scalar when it is one plain token: trimmed, non-empty, only ASCII letters,
// digits and "-.:_", and no event_target: or trigger_value: prefix. Localisation commands,
// parameters and @-values are not plain tokens.
std::optional<std::string> plain_token_value(std::string_view text);

// "{mod}:{path}:{line}:{column}" of each definition, in the given order.
std::vector<std::string> definition_locations(std::span<const model::semantic::SymbolDefinition* const> definitions);

// Whether the content family of `path` gets its scope from the caller at run time (no family:
// false). Answers are remembered per path, since usages come in long runs of one file.
class DynamicScopeTest {
 public:
  bool operator()(std::string_view path);

 private:
  std::string last_path_;
  bool last_answer_ = false;
  bool has_last_ = false;
};

}  // namespace kelm::game::eu4::analysis
