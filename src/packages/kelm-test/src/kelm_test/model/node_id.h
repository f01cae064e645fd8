#pragma once
// The identity of one test case, in the two text forms that users see and patterns match.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kelm_annotation/source/rel_path.h"

namespace kelm_test::model {

// The last component of a node id: the case's index within its target, or a user-given name
// that passed `validate_test_name`.
class CaseName {
 public:
  static CaseName index(std::uint32_t number) { return CaseName(number); }
  static CaseName named(std::string name) { return CaseName(std::move(name)); }

  bool is_index() const { return std::holds_alternative<std::uint32_t>(value_); }
  const std::variant<std::uint32_t, std::string>& value() const { return value_; }

  // "#3" for an index (no name can begin with "#"), the name itself otherwise.
  std::string text() const;

  friend bool operator==(const CaseName&, const CaseName&) = default;

 private:
  explicit CaseName(std::variant<std::uint32_t, std::string> value) : value_(std::move(value)) {}
  std::variant<std::uint32_t, std::string> value_;
};

struct NodeId {
  std::string mod_name;
  kelm_annotation::source::RelPath path;
  std::optional<std::string> target;  // the targeted event id
  CaseName name;
  std::vector<std::pair<std::string, std::string>> params;  // of a parametrised case, in order

  // path[::target]::name[params], params as "[x=1,y=2]" only when there are any.
  std::string local() const;
  // mod_name::local.
  std::string display() const;

  friend bool operator==(const NodeId&, const NodeId&) = default;
};

}  // namespace kelm_test::model
