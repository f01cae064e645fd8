/*
 * Reads the loading rules from JSON and answers which database class loads a given game path. A
 * caller first asks for the rules by game version, which parses the embedded document once and
 * yields a pointer only for the one supported version. It then passes those rules with a path to
 * the lookup, which compares the parent directory and matches the file name against compiled
 * globs. Bad rule text is returned as an error by the reader, but stops the process when it is the
 * embedded text.
 */
#include "kelm/game/eu4/content/engine_load_rules.h"

#include <fmt/format.h>

#include <algorithm>

#include "kelm/game/eu4/base/data/embedded_documents.h"
#include "kelm/game/eu4/base/data/strict_json.h"
#include "kelm/util/assert.h"

namespace kelm::game::eu4::content {

namespace {

using nlohmann::json;
namespace data = base::data;

// True for the fixed keys of the root object and of a file selection, false for class names, which
// are data. The "#" in the third place stands where a selection's array position would be.
bool repeated_rule_field(data::JsonPath path, std::string_view key) {
  if (path.empty()) return key == "game_version" || key == "databases";
  if (path.size() == 3 && path[0] == "databases" && path[2] == "#") return key == "directory" || key == "files";
  return false;  // a class given twice: the later one replaces the earlier
}

// Unicode White_Space.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point of a well-formed UTF-8 sequence of `bytes`, or none.
std::optional<char32_t> decode(std::string_view bytes) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() == 1) return b(0) < 0x80 ? std::optional<char32_t>(b(0)) : std::nullopt;
  // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
  // 0x07 for four. For C2 A0 the lead gives 2, and (2 << 6) | 0x20 is 0xA0, the no-break space.
  char32_t cp = b(0) & (0x7F >> bytes.size());
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    if ((b(i) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  return cp;
}

std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  // A continuation byte or an invalid lead; both trimming loops stop on it.
  return 0;
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const std::size_t n = sequence_length(static_cast<unsigned char>(text.front()));
    // Malformed or cut-off UTF-8 ends the trimming and stays in the text, so the version check
    // later rejects it.
    if (n == 0 || n > text.size()) break;
    const auto cp = decode(text.substr(0, n));
    if (!cp || !is_white_space(*cp)) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    // Walks back over at most three continuation bytes to find where the last character starts.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    // The lead byte must account for exactly the bytes up to the end; a stray continuation byte
    // has length 0 and fails this test.
    if (start + sequence_length(static_cast<unsigned char>(text[start])) != text.size()) break;
    const auto cp = decode(text.substr(start));
    if (!cp || !is_white_space(*cp)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

// The empty check is needed because all_of is true for an empty range; without it "1..5" would
// pass as a version.
bool all_ascii_digits(std::string_view part) {
  return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::unexpected<std::string> type_error(std::string_view where, std::string_view expected) {
  return std::unexpected(fmt::format("invalid type at {}: expected {}", where, expected));
}

std::expected<std::string, std::string> required_string(const json& object, std::string_view key, std::string_view where) {
  const auto it = object.find(key);
  if (it == object.end()) return std::unexpected(fmt::format("missing field `{}` at {}", key, where));
  // The root is written "/", so it is replaced by nothing here to give "/game_version" and not
  // "//game_version".
  if (!it->is_string()) return type_error(fmt::format("{}/{}", where == "/" ? "" : where, key), "a string");
  return it->get<std::string>();
}

const RuleFile& embedded_rules() {
  static const RuleFile rules = [] {
    auto read = read_rule_file(base::data::engine_load_rules_json());
    if (!read) {
      const std::string message = "valid embedded EU4 loading rules: " + read.error();
      util::assertion_failed(message.c_str(), "read_rule_file(embedded text)", __FILE__, __LINE__);
    }
    // Ties the document to the constant that load_rules_for_version compares with, so a non-null
    // result there really holds rules for that version.
    if (read->game_version != kEngineRulesGameVersion) {
      const std::string message = fmt::format("assertion `left == right` failed\n  left: \"{}\"\n right: \"{}\"",
                                              read->game_version, kEngineRulesGameVersion);
      util::assertion_failed(message.c_str(), "rules.game_version == \"1.37.5\"", __FILE__, __LINE__);
    }
    return std::move(*read);
  }();
  return rules;
}

}  // namespace

// Accepts exactly three dot-separated digit groups, with outer white space and one leading "v" or
// "V" removed: " v1.37.5 " becomes "1.37.5". The groups stay text, so no size limit applies and
// leading zeros are kept.
std::optional<std::string> normalize_game_version(std::string_view version) {
  std::string_view rest = trim_white_space(version);
  if (!rest.empty() && (rest.front() == 'v' || rest.front() == 'V')) rest.remove_prefix(1);
  const std::size_t first_dot = rest.find('.');
  if (first_dot == std::string_view::npos) return std::nullopt;
  const std::size_t second_dot = rest.find('.', first_dot + 1);
  if (second_dot == std::string_view::npos) return std::nullopt;
  const std::string_view major = rest.substr(0, first_dot);
  const std::string_view minor = rest.substr(first_dot + 1, second_dot - first_dot - 1);
  const std::string_view patch = rest.substr(second_dot + 1);
  if (!all_ascii_digits(major) || !all_ascii_digits(minor) || !all_ascii_digits(patch)) return std::nullopt;
  return fmt::format("{}.{}.{}", major, minor, patch);
}

// Null means either an unreadable version or a different one. A non-null pointer refers to a
// static object and must not be freed.
const RuleFile* load_rules_for_version(std::string_view version) {
  const auto normalized = normalize_game_version(version);
  if (!normalized || *normalized != kEngineRulesGameVersion) return nullptr;
  return &embedded_rules();
}

std::expected<RuleFile, std::string> read_rule_file(std::string_view text) {
  auto parsed = data::parse_strict_json(text, repeated_rule_field);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  const json& root = *parsed;
  if (!root.is_object()) return type_error("/", "an object");

  RuleFile rules;
  auto version = required_string(root, "game_version", "/");
  if (!version) return std::unexpected(std::move(version.error()));
  rules.game_version = std::move(*version);

  const auto databases = root.find("databases");
  if (databases == root.end()) return std::unexpected(std::string("missing field `databases` at /"));
  if (!databases->is_object()) return type_error("/databases", "an object");

  platform::glob::GlobOptions options;
  options.literal_separator = true;
  for (const auto& [name, selections] : databases->items()) {
    const std::string where = "/databases/" + name;
    if (!selections.is_array()) return type_error(where, "an array of file selections");
    std::vector<FileSelection> read_selections;
    for (std::size_t i = 0; i < selections.size(); ++i) {
      const json& selection = selections[i];
      // The location used in messages, such as "/databases/{class}/0" for the first selection.
      const std::string at = fmt::format("{}/{}", where, i);
      if (!selection.is_object()) return type_error(at, "a file selection object");
      auto directory = required_string(selection, "directory", at);
      if (!directory) return std::unexpected(std::move(directory.error()));
      auto files = required_string(selection, "files", at);
      if (!files) return std::unexpected(std::move(files.error()));
      // Compiling while reading makes a bad pattern fail the whole rule file, and lookups need no
      // pattern errors of their own.
      auto glob = platform::glob::Glob::compile(*files, options);
      if (!glob) return std::unexpected(fmt::format("{} at {}/files", glob.error().display(), at));
      read_selections.push_back(FileSelection{std::move(*directory), std::move(*glob)});
    }
    rules.databases.insert_or_assign(name, std::move(read_selections));
  }
  return rules;
}

// Has three outcomes: a class name, an empty optional when no class takes the file, and an error
// when two classes do. The returned view points at a key inside `rules`, so it is valid only while
// that entry lives.
std::expected<std::optional<std::string_view>, std::string> engine_database_for_path(const RuleFile& rules,
                                                                                     model::game_path::GamePath path) {
  const std::string_view parent = path.parent();
  // A file at the root has no parent directory and belongs to no class.
  if (parent.empty()) return std::optional<std::string_view>();
  const std::string_view file_name = path.file_name();
  const std::string* found = nullptr;
  for (const auto& [name, selections] : rules.databases) {
    for (const auto& selection : selections) {
      // The directory must equal the parent exactly, so files in its subdirectories are not
      // selected.
      if (selection.directory != parent || !selection.files.is_match(file_name)) continue;
      // The outer loop goes on after a hit just to find a second claimant. Two matching selections
      // within one class are no conflict, because the break below leaves that class at its first
      // match.
      if (found != nullptr) {
        return std::unexpected(
            fmt::format("EU4 {} loading rules assign {} to both {} and {}", rules.game_version, path.as_str(), *found, name));
      }
      found = &name;
      break;  // the rest of this class's selections need not be tried
    }
  }
  if (found == nullptr) return std::optional<std::string_view>();
  return std::optional<std::string_view>(*found);
}

}  // namespace kelm::game::eu4::content
