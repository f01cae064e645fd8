#pragma once
// Which collected cases a run keeps: node-id patterns, the -k keyword expression, the -m mark
// expression and an optional set of exact node ids.

#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kelm_test/model/node_id.h"
#include "kelm_test/model/test_case.h"
#include "kelm_test/select/expr.h"

namespace kelm_test::select {

class NodeIdPattern {
 public:
  // Trimmed, with every "\" turned into "/" so that a path typed with Windows separators
  // matches; "empty node ID pattern" when nothing is left.
  static std::expected<NodeIdPattern, std::string> parse(std::string_view text);

  // The full or the local form begins with the pattern, and the match ends at the form's end,
  // before "::" or before "[".
  bool matches(const model::NodeId& node) const;

  const std::string& text() const { return text_; }

 private:
  explicit NodeIdPattern(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

struct Selector {
  std::vector<NodeIdPattern> patterns;
  std::optional<Expr> keyword;
  std::optional<Expr> mark;
  std::optional<std::set<std::string>> ids;  // full node ids

  // Patterns, then -k over the lower-cased full id, then -m over the marks, then the id set.
  bool matches(const model::TestCase& test_case) const;
};

// Unicode lower case, one code point at a time.
std::string lowercase(std::string_view text);

}  // namespace kelm_test::select
