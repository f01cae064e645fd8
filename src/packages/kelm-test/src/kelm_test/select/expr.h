#pragma once
// The selection expression of -k and -m: words joined by not, and, or and parentheses.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kelm_test::select {

class Expr {
 public:
  enum class Kind : std::uint8_t { word, not_, and_, or_ };

  // One node of the tree; operands are indexes into `nodes()` (`left` alone for not).
  struct Node {
    Kind kind = Kind::word;
    std::string word;
    std::uint32_t left = 0;
    std::uint32_t right = 0;

    friend bool operator==(const Node&, const Node&) = default;
  };

  // Or binds loosest, then and, then not; and and or group from the left. The messages are
  // "expected a word in expression", "missing ) in expression" and "unexpected {} in expression
  // {}" with the first token left over and the whole text, both quoted.
  static std::expected<Expr, std::string> parse(std::string_view text);

  // The value under `predicate` for the words; the right operand of and and of or is evaluated
  // only when the left one does not decide.
  bool eval(const std::function<bool(std::string_view)>& predicate) const;

  const std::vector<Node>& nodes() const { return nodes_; }
  std::uint32_t root() const { return root_; }

  friend bool operator==(const Expr&, const Expr&) = default;

 private:
  // A flat tree, so that deep nesting from a long command line needs no deep recursion.
  std::vector<Node> nodes_;
  std::uint32_t root_ = 0;
};

}  // namespace kelm_test::select
