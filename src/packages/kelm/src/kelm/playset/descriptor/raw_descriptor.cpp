/*
 * Parses descriptor bytes into a RawModDescriptor. The bytes are decoded, run through the script
 * parser and flattened to a list of top-level entries, which is then read twice: once for the
 * typed fields, and once for path and replace_path, whose text is cut from the source instead of
 * taken from the parsed value. Entries borrow from the parse result, so they live only inside
 * read_text, while the record and the error messages own their strings. The kind of failure
 * decides whether a second decoding is tried.
 */
#include "kelm/playset/descriptor/raw_descriptor.h"

#include <fmt/format.h>

#include <array>
#include <vector>

#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/util/utf8_validate.h"
#include "kelm/util/windows1252.h"

namespace kelm::playset::descriptor {
namespace {

namespace parser = kelm::game::eu4::script::parser;
using parser::AstStatement;
using parser::AstValue;

// One top-level `key <op> value` entry. The script parser knows only `=`, so an entry
// written with a comparison operator reaches us as pieces and is put back together here.
struct Entry {
  std::string_view key;
  // Points into the parsed statements, which must outlive the entry.
  const AstValue* value = nullptr;
};

struct Failure {
  std::string message;
  bool tokenizer = false;  // the text did not tokenize: no second reading
};

// The lone "!" is needed because the parser takes the "=" of "key != value" as an assignment,
// leaving "!" as its key.
bool is_operator_word(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kOperators{"<", ">", "<>", "==", "!=", "!"};
  for (const auto op : kOperators)
    if (text == op) return true;
  return false;
}

// A scalar word standing alone as a statement, or empty.
std::string_view lone_word(const AstStatement& s) {
  // Callers read an empty result as no match, so an empty word counts as none.
  if (!s.is_item() || !s.value().is_scalar()) return {};
  return s.value().scalar().text_view();
}

// Joins the pieces and drops the operator, so every operator acts like "=". "version >= 1" arrives
// as the word version and an assignment of 1 to ">", and becomes the entry version with value 1.
// "version > 1" arrives as three separate items and gives the same entry. A lone word with no
// operator after it is skipped.
std::vector<Entry> top_level_entries(const std::vector<AstStatement>& statements) {
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < statements.size(); ++i) {
    const auto& s = statements[i];
    if (s.is_assignment()) {
      entries.push_back({s.key(), &s.value()});
      continue;
    }
    const std::string_view key = lone_word(s);
    if (key.empty() || i + 1 >= statements.size()) continue;
    const auto& next = statements[i + 1];
    if (next.is_assignment() && is_operator_word(next.key())) {  // key >= value, key != value
      entries.push_back({key, &next.value()});
      ++i;
    } else if (is_operator_word(lone_word(next)) && i + 2 < statements.size() && statements[i + 2].is_item()) {
      entries.push_back({key, &statements[i + 2].value()});  // key > value
      // Together with the loop's own step this passes all three pieces; otherwise the value would
      // be tried as the next key.
      i += 2;
    }
  }
  return entries;
}

std::string at(const AstValue& value, std::string_view message) {
  const auto& start = value.span().start;
  return fmt::format("line {}, column {}: {}", start.line, start.column, message);
}

std::string kind_text(const AstValue& value) {
  if (value.is_block()) return "block";
  return fmt::format("scalar `{}`", value.scalar().as_text());
}

std::expected<std::string, std::string> scalar_text(const AstValue& value, std::string_view key) {
  if (!value.is_scalar()) return std::unexpected(at(value, fmt::format("invalid type: block, expected a string for `{}`", key)));
  return value.scalar().as_text();
}

// One bad element rejects the whole list. Comments inside the block are skipped, an assignment is
// reported as a map, and an empty block gives an empty list.
std::expected<std::vector<std::string>, std::string> scalar_list(const AstValue& value, std::string_view key) {
  if (!value.is_block())
    return std::unexpected(at(value, fmt::format("invalid type: {}, expected a sequence for `{}`", kind_text(value), key)));
  std::vector<std::string> out;
  for (const auto& s : value.items()) {
    if (s.is_comment()) continue;
    if (!s.is_item()) return std::unexpected(at(s.value(), fmt::format("invalid type: map, expected a sequence for `{}`", key)));
    auto text = scalar_text(s.value(), key);
    if (!text) return std::unexpected(std::move(text.error()));
    out.push_back(std::move(*text));
  }
  return out;
}

// The bytes between the quotes of a scalar (or the whole word), as the text holds them.
std::string verbatim(std::string_view text, const AstValue& scalar) {
  // The offsets count from the start of the text that was parsed, so text must be that same
  // string. For "mod/a" with its quotes the span covers 7 bytes, and cutting one from each end
  // leaves the 5 of mod/a.
  const parser::SpanRange span = scalar.span();
  std::string_view raw = text.substr(span.start.offset, span.end.offset - span.start.offset);
  // The length check keeps a single quote character from counting as both the opening and the
  // closing one.
  if (scalar.scalar().is_string() && raw.size() >= 2 && raw.front() == '"' && raw.back() == '"')
    raw = raw.substr(1, raw.size() - 2);
  return std::string(raw);
}

// Each known key may appear once and a repeat is an error. Other keys pass without a check, among
// them path and replace_path, which read_text collects separately. Fields whose key is absent keep
// their defaults.
std::expected<void, std::string> read_typed_fields(const std::vector<Entry>& entries, RawModDescriptor& raw) {
  struct Seen {
    bool name = false, tags = false, dependencies = false, version = false, remote_file_id = false, supported_version = false;
  } seen;
  const auto once = [](bool& flag, std::string_view key) -> std::expected<void, std::string> {
    if (flag) return std::unexpected(fmt::format("duplicate field `{}`", key));
    flag = true;
    return {};
  };
  const auto optional_text = [](const AstValue& v, std::string_view key,
                                std::optional<std::string>& out) -> std::expected<void, std::string> {
    auto text = scalar_text(v, key);
    if (!text) return std::unexpected(std::move(text.error()));
    out = std::move(*text);
    return {};
  };
  for (const auto& [key, value] : entries) {
    // Starts as success, so a key that matches no branch goes on to the next entry.
    std::expected<void, std::string> ok;
    if (key == "name") {
      ok = once(seen.name, key);
      if (ok) {
        auto text = scalar_text(*value, key);
        if (text) raw.name = std::move(*text);
        else ok = std::unexpected(std::move(text.error()));
      }
    } else if (key == "tags" || key == "dependencies") {
      ok = once(key == "tags" ? seen.tags : seen.dependencies, key);
      if (ok) {
        auto list = scalar_list(*value, key);
        if (list) (key == "tags" ? raw.tags : raw.dependencies) = std::move(*list);
        else ok = std::unexpected(std::move(list.error()));
      }
    } else if (key == "version") {
      ok = once(seen.version, key);
      if (ok) ok = optional_text(*value, key, raw.version);
    } else if (key == "remote_file_id") {
      ok = once(seen.remote_file_id, key);
      if (ok) ok = optional_text(*value, key, raw.remote_file_id);
    } else if (key == "supported_version") {
      ok = once(seen.supported_version, key);
      if (ok) ok = optional_text(*value, key, raw.supported_version);
    }
    if (!ok) return ok;
  }
  return {};
}

// Every value of `key`, verbatim, in file order.
std::expected<std::vector<std::string>, std::string> verbatim_values(std::string_view text, const std::vector<Entry>& entries,
                                                                     std::string_view key) {
  std::vector<std::string> out;
  for (const auto& entry : entries) {
    if (entry.key != key) continue;
    // A block under this key fails the whole reading instead of being skipped.
    if (!entry.value->is_scalar())
      return std::unexpected(std::string("deserialize error: unsupported deserializer method: not a scalar"));
    out.push_back(verbatim(text, *entry.value));
  }
  return out;
}

// One reading of decoded text.
std::expected<RawModDescriptor, Failure> read_text(std::string_view text) {
  const auto parsed = parser::parse_unrecovered_statements(parser::ScriptSyntax::Clausewitz, text);
  // Any diagnostic rejects the text, and only the first is reported. The failure is marked as
  // tokenizer, which stops parse_raw_descriptor from trying another decoding.
  if (!parsed.diagnostics.empty()) {
    const auto& d = parsed.diagnostics.front();
    return std::unexpected(
        Failure{fmt::format("line {}, column {}: {}", d.span.start.line, d.span.start.column, d.message), true});
  }
  const auto entries = top_level_entries(parsed.statements);
  RawModDescriptor raw;
  if (auto ok = read_typed_fields(entries, raw); !ok) return std::unexpected(Failure{std::move(ok.error())});
  auto paths = verbatim_values(text, entries, "path");
  if (!paths) return std::unexpected(Failure{std::move(paths.error())});
  // Unlike replace_path, which may repeat, path may be given only once.
  if (paths->size() > 1) return std::unexpected(Failure{"duplicate field `path`"});
  if (!paths->empty()) raw.path = std::move(paths->front());
  auto replace = verbatim_values(text, entries, "replace_path");
  if (!replace) return std::unexpected(Failure{std::move(replace.error())});
  raw.replace_path = std::move(*replace);
  return raw;
}

// The decoded text is local, which works because the result holds its own copies.
std::expected<RawModDescriptor, Failure> read_windows1252(std::string_view bytes) {
  std::string text;
  util::decode_windows1252(bytes, text);
  return read_text(text);
}

}  // namespace

std::expected<RawModDescriptor, std::string> parse_raw_descriptor(std::string_view bytes) {
  // Drops a UTF-8 byte order mark, which would otherwise stand in front of the first key.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  // Bytes that are not valid UTF-8 are read as Windows-1252 straight away.
  auto result = util::is_valid_utf8(bytes) ? read_text(bytes) : read_windows1252(bytes);
  // Valid UTF-8 that parsed but had a wrong field is read once more as Windows-1252. The second
  // result replaces the first, so if both fail the caller sees the message of the second. Bytes
  // that were not valid UTF-8 have already had this reading and are not tried again.
  if (!result && !result.error().tokenizer && util::is_valid_utf8(bytes)) result = read_windows1252(bytes);
  if (!result) return std::unexpected(std::move(result.error().message));
  return std::move(*result);
}

}  // namespace kelm::playset::descriptor
