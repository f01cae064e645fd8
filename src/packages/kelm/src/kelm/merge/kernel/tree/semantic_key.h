#pragma once
// The identity of a normalized-tree node across revisions: a namespace naming the kind of
// identity, a value within it, and three codes that say how matching may use it.

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace kelm::merge::kernel::tree {

enum class SemanticKeyScope : std::uint8_t { Global = 0, Parent = 1 };
enum class SemanticKeyMatchMode : std::uint8_t { Exact = 0, Namespace = 2 };
enum class SemanticKeyLineage : std::uint8_t { Inherited = 0, Boundary = 1 };

// A key read in place from a tree; the texts live as long as the tree.
struct SemanticKeyRef {
  SemanticKeyScope scope = SemanticKeyScope::Global;
  std::string_view namespace_;
  std::string_view value;
  SemanticKeyMatchMode match_mode = SemanticKeyMatchMode::Exact;
  SemanticKeyLineage lineage = SemanticKeyLineage::Inherited;

  // Field by field in declaration order; texts byte-wise.
  friend std::strong_ordering operator<=>(const SemanticKeyRef&, const SemanticKeyRef&) = default;
  friend bool operator==(const SemanticKeyRef&, const SemanticKeyRef&) = default;
};

struct SemanticKey {
  SemanticKeyScope scope = SemanticKeyScope::Global;
  std::string namespace_;
  std::string value;
  SemanticKeyMatchMode match_mode = SemanticKeyMatchMode::Exact;
  SemanticKeyLineage lineage = SemanticKeyLineage::Inherited;

  static SemanticKey scoped(std::string_view ns, std::string_view value);
  static SemanticKey scoped_owned(std::string_view ns, std::string value);
  static SemanticKey unscoped(std::string_view ns, std::string_view value);
  static SemanticKey unscoped_owned(std::string_view ns, std::string value);
  static SemanticKey scoped_mode2(std::string_view ns, std::string_view value);
  static SemanticKey scoped_mode2_owned(std::string_view ns, std::string value);

  SemanticKeyRef ref() const { return {scope, namespace_, value, match_mode, lineage}; }

  friend std::strong_ordering operator<=>(const SemanticKey&, const SemanticKey&) = default;
  friend bool operator==(const SemanticKey&, const SemanticKey&) = default;
};

std::ostream& operator<<(std::ostream& os, const SemanticKeyRef& key);
std::ostream& operator<<(std::ostream& os, const SemanticKey& key);

}  // namespace kelm::merge::kernel::tree
