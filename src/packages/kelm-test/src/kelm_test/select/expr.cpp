/*
 * Parses a selection expression into a flat tree of nodes and evaluates that tree. The text is
 * first cut into tokens, which the parser reads once from left to right, holding operators back
 * until their operands are complete. Evaluation then walks the tree from the root with a stack of
 * its own, asking the caller's predicate about the words it reaches.
 */
#include "kelm_test/select/expr.h"

#include <fmt/format.h>
#include <utf8proc.h>

#include "kelm/util/debug_quoted.h"
#include "kelm/util/white_space.h"

namespace kelm_test::select {
namespace {

// Words split at Unicode white space; each parenthesis is a token of its own wherever it stands.
std::vector<std::string> expression_tokens(std::string_view text) {
  std::vector<std::string> tokens;
  std::string word;
  // Empty words are dropped, so runs of white space and adjacent parentheses yield no empty token.
  // The clear is needed because a moved-from string has no specified content.
  const auto end_word = [&] {
    if (!word.empty()) tokens.push_back(std::move(word));
    word.clear();
  };
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  for (std::size_t at = 0; at < text.size();) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t length = utf8proc_iterate(bytes + at, static_cast<utf8proc_ssize_t>(text.size() - at), &cp);
    if (length <= 0) length = 1;  // an ill-formed byte is part of a word
    const std::string_view character = text.substr(at, static_cast<std::size_t>(length));
    at += static_cast<std::size_t>(length);
    // A failed decode leaves the code point at -1, which must not reach the white space test as a
    // huge unsigned number.
    if (cp >= 0 && kelm::util::is_unicode_white_space(static_cast<std::uint32_t>(cp))) {
      end_word();
    } else if (character == "(" || character == ")") {
      end_word();
      tokens.emplace_back(character);
    } else {
      word += character;
    }
  }
  end_word();
  return tokens;
}

// Operator precedence: a pending operator is applied before a new one that binds no tighter.
enum class Pending : std::uint8_t { open, or_, and_, not_ };

// The enumerators' order is the precedence (or 1, and 2, not 3), so reordering them changes the
// grammar.
int binding(Pending op) { return static_cast<int>(op); }

// An operator-precedence reading of the grammar with explicit stacks, giving the same tree and
// the same first error as descending the rules would.
class ExprParser {
 public:
  explicit ExprParser(std::string_view text) : text_(text), tokens_(expression_tokens(text)) {}

  std::expected<void, std::string> run(std::vector<Expr::Node>& nodes) {
    nodes_ = &nodes;
    // True where an operand must start, false after a complete operand, where only an operator or
    // a closing parenthesis fits.
    bool want_word = true;
    for (const std::string& token : tokens_) {
      if (want_word) {
        // A prefix operator waits without applying anything, since its operand is still to come;
        // "not not a" stacks two.
        if (token == "not") {
          pending_.push_back(Pending::not_);
        } else if (token == "(") {
          pending_.push_back(Pending::open);
          ++open_groups_;
        } else if (token == ")" || token == "and" || token == "or") {
          return std::unexpected("expected a word in expression");
        } else {
          // The keywords are matched in lower case only, so "NOT" becomes a word.
          operands_.push_back(add({Expr::Kind::word, token}));
          want_word = false;
        }
        continue;
      }
      if (token == "and" || token == "or") {
        const Pending op = token == "and" ? Pending::and_ : Pending::or_;
        // Equal precedence is applied at once, which groups from the left: "a or b or c" is (a or
        // b) or c. In "a or b and c" the or binds looser than the new and, so it waits and the and
        // is built first.
        apply_while([&](Pending top) { return top != Pending::open && binding(top) >= binding(op); });
        pending_.push_back(op);
        want_word = true;
      } else if (token == ")" && open_groups_ > 0) {
        apply_while([](Pending top) { return top != Pending::open; });
        // Removes the open marker itself. The group's result is now an ordinary operand, so
        // want_word stays false.
        pending_.pop_back();
        --open_groups_;
      } else if (open_groups_ > 0) {
        // Inside a group a stray word is reported this way too, as in "(a b)".
        return std::unexpected("missing ) in expression");
      } else {
        return std::unexpected(fmt::format("unexpected {} in expression {}", kelm::util::debug_quoted(token),
                                           kelm::util::debug_quoted(text_)));
      }
    }
    // Catches an empty text as well as a trailing operator such as "a and".
    if (want_word) return std::unexpected("expected a word in expression");
    if (open_groups_ > 0) return std::unexpected("missing ) in expression");
    apply_while([](Pending) { return true; });
    return {};
  }

  // Valid only after run has succeeded, when exactly one operand is left.
  std::uint32_t root() const { return operands_.back(); }

 private:
  // Nodes refer to each other by index because the vector may move its elements as it grows.
  // Operands are added before the operator that uses them.
  std::uint32_t add(Expr::Node node) {
    nodes_->push_back(std::move(node));
    return static_cast<std::uint32_t>(nodes_->size() - 1);
  }

  template <typename Predicate>
  void apply_while(Predicate applies) {
    while (!pending_.empty() && applies(pending_.back())) {
      const Pending op = pending_.back();
      pending_.pop_back();
      const std::uint32_t right = operands_.back();
      operands_.pop_back();
      if (op == Pending::not_) {
        operands_.push_back(add({Expr::Kind::not_, {}, right, 0}));
        continue;
      }
      // The right operand was pushed last, so it comes off first; swapping the two would change
      // which side eval asks first.
      const std::uint32_t left = operands_.back();
      operands_.pop_back();
      operands_.push_back(add({op == Pending::and_ ? Expr::Kind::and_ : Expr::Kind::or_, {}, left, right}));
    }
  }

  std::string_view text_;
  std::vector<std::string> tokens_;
  std::vector<Expr::Node>* nodes_ = nullptr;
  std::vector<Pending> pending_;
  std::vector<std::uint32_t> operands_;
  // How many Pending::open entries are in pending_; above zero, a closing parenthesis is sure to
  // find its opening one.
  std::size_t open_groups_ = 0;
};

}  // namespace

std::expected<Expr, std::string> Expr::parse(std::string_view text) {
  Expr expr;
  ExprParser parser(text);
  if (auto done = parser.run(expr.nodes_); !done) return std::unexpected(std::move(done.error()));
  expr.root_ = parser.root();
  return expr;
}

// Needs a tree with at least one node, which a successful parse gives. `value` holds the result of
// the node finished last, and the parent's frame reads it when it is on top again.
bool Expr::eval(const std::function<bool(std::string_view)>& predicate) const {
  // Each frame is a node and how many of its operands have been evaluated.
  struct Frame {
    std::uint32_t node;
    int stage;
  };
  std::vector<Frame> frames{{root_, 0}};
  bool value = false;
  while (!frames.empty()) {
    Frame& frame = frames.back();
    const Node& node = nodes_[frame.node];
    if (node.kind == Kind::word) {
      value = predicate(node.word);
      frames.pop_back();
    } else if (frame.stage == 0) {
      // The stage is set before the push, which may reallocate the stack and leave `frame`
      // dangling.
      frame.stage = 1;
      frames.push_back({node.left, 0});
    } else if (node.kind == Kind::not_) {
      value = !value;
      frames.pop_back();
    } else if (frame.stage == 1 && value == (node.kind == Kind::and_)) {
      frame.stage = 2;  // the left operand did not decide
      frames.push_back({node.right, 0});
    } else {
      frames.pop_back();
    }
  }
  return value;
}

}  // namespace kelm_test::select
