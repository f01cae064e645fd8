/*
 * Builds a Node tree from nlohmann's SAX events, because its ready-made json object would keep
 * just one member per key and hide duplicates. A value is attached to the innermost open
 * container, tracked on a stack, so the tree is complete once the outermost one closes. The other
 * functions read a finished tree without changing it.
 */
#include "kelm/merge/output/json_tree.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace kelm::merge::output::json_tree {
namespace {

// Counts open containers: the 128th nested array or object is accepted, the 129th refused. The cap
// also bounds the recursion when the tree is destroyed.
constexpr std::size_t kMaxDepth = 128;

class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  Node root;
  std::string error;

  bool null() override { return add(Node{}); }
  bool boolean(bool) override { return add(Node{Node::Kind::Bool}); }
  // A value of zero or more becomes Unsigned however the parser reported it, so readers test one
  // kind; a negative one such as -5 keeps its kind but not its value.
  bool number_integer(number_integer_t v) override {
    if (v >= 0) return number_unsigned(static_cast<number_unsigned_t>(v));
    return add(Node{Node::Kind::Signed});
  }
  bool number_unsigned(number_unsigned_t v) override {
    Node n{Node::Kind::Unsigned};
    n.unsigned_value = v;
    return add(std::move(n));
  }
  bool number_float(number_float_t, const string_t&) override { return add(Node{Node::Kind::Float}); }
  bool string(string_t& v) override {
    Node n{Node::Kind::String};
    n.text = std::move(v);
    return add(std::move(n));
  }
  bool binary(binary_t&) override { return add(Node{}); }
  bool start_object(std::size_t) override { return open(Node::Kind::Object); }
  bool key(string_t& k) override {
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Node::Kind::Array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error = ex.what();
    return false;
  }

 private:
  // Keeps the keys and items of an object the same length: the key held since the last key() moves
  // in together with its value.
  bool add(Node n) {
    if (stack_.empty()) {
      root = std::move(n);
      return true;
    }
    Node& parent = *stack_.back();
    if (parent.kind == Node::Kind::Object) parent.keys.push_back(std::move(pending_key_));
    parent.items.push_back(std::move(n));
    return true;
  }
  bool open(Node::Kind kind) {
    if (stack_.size() >= kMaxDepth) {
      error = "JSON nested too deeply";
      return false;
    }
    add(Node{kind});
    // The pointers on the stack stay valid: a container's items can grow, and so reallocate, only
    // while it is the innermost one, when none of its children is open.
    Node* node = stack_.empty() ? &root : &stack_.back()->items.back();
    stack_.push_back(node);
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::vector<Node*> stack_;
  std::string pending_key_;
};

}  // namespace

std::expected<Node, std::string> parse_json(std::string_view text) {
  TreeBuilder builder;
  const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
  // The depth limit stops the parse without a parse_error event, so its message comes from open().
  if (!ok) return std::unexpected(builder.error.empty() ? std::string("invalid JSON") : builder.error);
  return std::move(builder.root);
}

bool has_duplicate_keys(const Node& object) {
  std::vector<std::string_view> keys(object.keys.begin(), object.keys.end());
  std::sort(keys.begin(), keys.end());
  return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

// The pointers lead into the node and hold only while it lives unchanged.
std::expected<std::vector<const Node*>, std::string> record_fields(const Node& node,
                                                                  std::initializer_list<std::string_view> names) {
  std::vector<const Node*> fields(names.size(), nullptr);
  if (node.kind == Node::Kind::Array) {
    if (node.items.size() != names.size())
      return std::unexpected(fmt::format("invalid length {}, expected {} elements", node.items.size(), names.size()));
    for (std::size_t i = 0; i < names.size(); ++i) fields[i] = &node.items[i];
    return fields;
  }
  if (node.kind != Node::Kind::Object) return std::unexpected(std::string("invalid type, expected a map"));
  for (std::size_t m = 0; m < node.items.size(); ++m) {
    std::size_t i = 0;
    for (std::string_view name : names) {
      if (node.keys[m] == name) {
        // A null pointer means not seen yet; a member whose JSON value is null still counts as
        // present, as its pointer leads to a Null node.
        if (fields[i]) return std::unexpected(fmt::format("duplicate field `{}`", name));
        fields[i] = &node.items[m];
      }
      ++i;
    }
  }
  std::size_t i = 0;
  for (std::string_view name : names)
    if (!fields[i++]) return std::unexpected(fmt::format("missing field `{}`", name));
  return fields;
}

}  // namespace kelm::merge::output::json_tree
