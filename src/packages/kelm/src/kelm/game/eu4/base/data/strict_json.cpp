/*
 * Parses JSON into a DOM while letting the caller refuse chosen repeated keys. The parser drives
 * StrictDomBuilder through its event methods, which place each value under the innermost open
 * container and keep the path of that container for the caller's predicate and the error text.
 * parse_strict_json then takes either the finished root or the recorded error.
 */
#include "kelm/game/eu4/base/data/strict_json.h"

#include <fmt/format.h>

#include <vector>

namespace kelm::game::eu4::base::data {

namespace {

using json = nlohmann::json;

// Builds the DOM by hand so that repeated keys can be seen: the stock DOM parser overwrites them.
class StrictDomBuilder final : public nlohmann::json_sax<json> {
 public:
  explicit StrictDomBuilder(const RepeatedKeyIsError& repeated_key_is_error)
      : repeated_key_is_error_(repeated_key_is_error) {}

  bool null() override { return put(json(nullptr)); }
  bool boolean(bool v) override { return put(json(v)); }
  bool number_integer(number_integer_t v) override { return put(json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(json(v)); }
  bool string(string_t& v) override { return put(json(std::move(v))); }
  bool binary(binary_t& v) override { return put(json::binary(std::move(v))); }

  bool start_object(std::size_t) override { return open(json::object()); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    // A key event comes only inside an object, so the stack has a top and it is that object.
    json& object = *stack_.back();
    if (object.contains(k)) {
      if (repeated_key_is_error_(path_, k)) {
        error_ = fmt::format("duplicate field `{}` in object {}", k, json_path_text(path_));
        // Returning false ends the parse, which makes sax_parse return false with error_ already
        // set.
        return false;
      }
      object.erase(k);  // the later value replaces the earlier one
    }
    pending_key_ = std::move(k);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error_ = ex.what();
    return false;
  }

  // Moves the root out, so it can be called once only, after a successful parse.
  json take() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  // Places a value at the current position; returns the stored value.
  json* place(json&& value) {
    // No open container means this value is the document root.
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    json& slot = parent[pending_key_];
    slot = std::move(value);
    return &slot;
  }

  bool put(json&& value) {
    place(std::move(value));
    return true;
  }

  bool open(json&& container) {
    std::string segment;
    // The segment is chosen before the push, while the top of the stack is still the parent.
    if (!stack_.empty()) segment = stack_.back()->is_array() ? "#" : pending_key_;
    json* stored = place(std::move(container));
    // The root adds no segment, so path_ is one shorter than stack_ while a container is open.
    // close() mirrors this by popping the stack before its test.
    if (!stack_.empty()) path_.push_back(std::move(segment));
    stack_.push_back(stored);
    return true;
  }

  bool close() {
    stack_.pop_back();
    if (!stack_.empty()) path_.pop_back();
    return true;
  }

  // Held by reference, so the predicate must outlive the builder.
  const RepeatedKeyIsError& repeated_key_is_error_;
  json root_;
  std::vector<json*> stack_;  // open containers; pointers stay valid as each is the last child
  std::vector<std::string> path_;
  std::string pending_key_;
  std::string error_;
};

}  // namespace

std::string json_path_text(JsonPath path) {
  if (path.empty()) return "/";
  std::string out;
  for (const auto& segment : path) {
    out += '/';
    out += segment;
  }
  return out;
}

std::expected<json, std::string> parse_strict_json(std::string_view text,
                                                   const RepeatedKeyIsError& repeated_key_is_error) {
  StrictDomBuilder builder(repeated_key_is_error);
  // The last argument makes text after the value an error.
  const bool ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true);
  if (!ok) return std::unexpected(builder.error().empty() ? std::string("malformed JSON") : builder.error());
  return builder.take();
}

}  // namespace kelm::game::eu4::base::data
