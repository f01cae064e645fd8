/*
 * Turns the bytes of a JSON file into a flat list of property records, or into a single issue when
 * reading, UTF-8 validation or parsing fails. Loading from a path and loading from bytes already
 * read meet in json_document_from_read, which validates before it parses. A parsed value is then
 * flattened with an explicit stack, starting at "$". Failures are returned as issues within the
 * document, so the caller gets a document in these cases too.
 */
#include "kelm/game/eu4/script/documents/json_document.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "kelm/platform/fs/file.h"
#include "kelm/util/utf8_validate.h"

namespace kelm::game::eu4::script::documents {
namespace {

using model::semantic::parse_issue_at;

// The reader's text without its "[json.exception.parse_error.101] " tag.
std::string describe(const nlohmann::json::parse_error& e) {
  // The view points into the exception's own text, so the result is copied out before the
  // exception goes away. Text without the closing "] " is kept whole.
  std::string_view text = e.what();
  if (text.starts_with('[')) {
    if (const std::size_t end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

}  // namespace

void flatten_json_properties(const nlohmann::json& value, std::string_view path, std::string_view mod_id,
                             std::string_view relative_path, std::vector<model::semantic::JsonProperty>& out) {
  // A value still to be visited. The pointer refers into the caller's JSON tree, which must stay
  // unchanged during the walk.
  struct Frame {
    const nlohmann::json* value;
    std::string path;
    bool is_member;  // object members are properties themselves; array elements are not
  };
  // Every property shares one copy of the two texts.
  const model::semantic::Text property_mod_id(mod_id);
  const model::semantic::Text property_path(relative_path);
  std::vector<Frame> stack;
  stack.push_back({&value, std::string(path), false});
  // Depth-first, parent before children: {"a":[{"b":1}]} under "$" records "$.a", passes through
  // "$.a[0]" without a record, then records "$.a[0].b".
  while (!stack.empty()) {
    // Moved out before the pop, because pushing children below may reallocate the stack and would
    // invalidate a reference into it.
    Frame frame = std::move(stack.back());
    stack.pop_back();
    if (frame.is_member) {
      // The walk has no source positions to give, so line and column are fixed at 1.
      out.push_back(model::semantic::JsonProperty{
          .key = frame.path, .mod_id = property_mod_id, .path = property_path, .line = 1, .column = 1});
    }
    const nlohmann::json& v = *frame.value;
    // Taken after the pop, so the reversal below covers just this value's children and leaves
    // waiting siblings in place. For a scalar the range is empty.
    const std::size_t first_child = stack.size();
    if (v.is_object()) {
      // Objects keep their members ordered by name, bytewise.
      for (auto it = v.begin(); it != v.end(); ++it) stack.push_back({&it.value(), fmt::format("{}.{}", frame.path, it.key()), true});
    } else if (v.is_array()) {
      for (std::size_t i = 0; i < v.size(); ++i) stack.push_back({&v[i], fmt::format("{}[{}]", frame.path, i), false});
    }
    // Children were pushed in order; reverse them so the first is visited first.
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first_child), stack.end());
  }
}

JsonDocument parse_json_document(std::string_view mod_id, std::string_view relative_path, std::string_view text) {
  JsonDocument doc{std::string(mod_id), std::string(relative_path), {}, {}};
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    // `byte` is the 1-based position of the character the reader stopped at.
    const std::size_t at = std::min<std::size_t>(e.byte == 0 ? 0 : e.byte - 1, text.size());
    const std::string_view before = text.substr(0, at);
    const std::size_t line_start = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    const auto line = static_cast<std::uint64_t>(std::ranges::count(before, '\n')) + 1;
    doc.issues.push_back(parse_issue_at(mod_id, relative_path, line, at - line_start + 1, describe(e)));
    return doc;
  }
  flatten_json_properties(value, "$", mod_id, relative_path, doc.properties);
  return doc;
}

JsonDocument load_json_document(std::string_view mod_id, const std::filesystem::path& path, std::string_view relative_path) {
  return json_document_from_read(mod_id, relative_path, platform::fs::read_file(path));
}

JsonDocument json_document_from_read(std::string_view mod_id, std::string_view relative_path, const FileRead& bytes) {
  std::string error;
  if (!bytes) {
    error = bytes.error().os_text();
  } else if (const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size()); !util::is_valid_utf8(text)) {
    error = "stream did not contain valid UTF-8";
  } else {
    return parse_json_document(mod_id, relative_path, text);
  }
  JsonDocument doc{std::string(mod_id), std::string(relative_path), {}, {}};
  doc.issues.push_back(parse_issue_at(mod_id, relative_path, 1, 1, fmt::format("unable to read json file: {}", error)));
  return doc;
}

}  // namespace kelm::game::eu4::script::documents
