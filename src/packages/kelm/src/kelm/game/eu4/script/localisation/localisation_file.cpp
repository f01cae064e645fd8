/*
 * Turns a localisation file into definitions, duplicates and issues. Reading and decoding come
 * first, and a failure in either gives a result holding a single issue. Otherwise the lines are
 * walked in order under the current language header, and a bad line adds an issue without stopping
 * the walk. The decoded text must outlive the walk, because the duplicate check keeps views of its
 * keys.
 */
#include "kelm/game/eu4/script/localisation/localisation_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "kelm/game/eu4/script/localisation/localisation_lines.h"
#include "kelm/platform/fs/file.h"
#include "kelm/util/utf8_validate.h"

namespace kelm::game::eu4::script::localisation {
namespace {

using model::semantic::LocalisationDefinition;
using model::semantic::LocalisationDuplicate;
using model::semantic::ParseIssue;

// The column is always 1, since these issues concern a whole line or file.
ParseIssue issue_at(std::string_view mod_id, std::string_view path, std::uint64_t line, std::string message) {
  return model::semantic::parse_issue_at(mod_id, path, line, 1, std::move(message));
}

// The game reads localisation as UTF-8: a byte sequence that is not UTF-8, or a NUL byte, shows
// as garbage or cuts the text. The line of the first such byte, with what is wrong.
std::optional<std::pair<std::uint64_t, std::string>> text_problem(std::string_view text) {
  const std::size_t nul = text.find('\0');
  const std::size_t valid = util::valid_utf8_prefix(text);
  if (nul == std::string_view::npos && valid == text.size()) return std::nullopt;
  // npos is the largest size_t, so the minimum picks the real position when there is no NUL. A NUL
  // at byte 40 and broken UTF-8 at byte 12 report byte 12.
  const std::size_t at = std::min(nul, valid);
  const std::string_view before = text.substr(0, at);
  const auto line = static_cast<std::uint64_t>(1 + std::count(before.begin(), before.end(), '\n'));
  if (at == nul) return std::pair{line, fmt::format("NUL byte at line {}: localisation is text, not binary data", line)};
  return std::pair{line, fmt::format("invalid UTF-8 at line {}: the game reads localisation files as UTF-8", line)};
}

}  // namespace

ParsedLocalisation parse_localisation_text(std::string_view mod_id, std::string_view path, std::string_view bytes) {
  ParsedLocalisation out;
  LocalisationText decoded;
  if (!decode_localisation_bytes(bytes, decoded)) {
    out.issues.push_back(issue_at(mod_id, path, 1, std::string(kInvalidUtf16Message)));
    return out;
  }
  // A text problem is reported once, for its first bad byte, and the entries are still collected.
  if (const auto problem = text_problem(decoded.text))
    out.issues.push_back(issue_at(mod_id, path, problem->first, problem->second));
  // Every definition and duplicate shares one copy of the two texts.
  const model::semantic::Text entry_mod_id(mod_id);
  const model::semantic::Text entry_path(path);
  bool in_section = false;
  bool header_reported = false;
  // Where each key was last seen in the current language section; keys view the text.
  std::unordered_map<std::string_view, std::uint64_t> seen;
  for_each_localisation_line(decoded.text, [&](std::uint64_t number, std::string_view line) {
    if (classify_localisation_line(line) != LineClass::Content) return;
    const std::size_t indent = localisation_indent(line);
    const std::string_view content = line.substr(indent);
    if (localisation_header_language(content)) {
      // Forgetting the keys at each header lets the same key stand under two languages, or under a
      // repeated header, without counting as a duplicate.
      seen.clear();
      in_section = true;
      return;
    }
    if (!in_section) {
      // Only the first entry outside a section is reported; otherwise a file without a header
      // would give one issue per line.
      if (!header_reported) {
        out.issues.push_back(issue_at(mod_id, path, number, std::string(kMissingHeaderMessage)));
        header_reported = true;
      }
      return;
    }
    const auto key = localisation_entry_key(content);
    if (!key) {
      out.issues.push_back(issue_at(mod_id, path, number, std::string(kInvalidEntryMessage)));
      return;
    }
    // Keys are distinct within a section, so each gets its own block; a duplicate shares it.
    out.definitions.push_back(LocalisationDefinition{.key = model::semantic::Text(*key),
                                                     .mod_id = entry_mod_id,
                                                     .path = entry_path,
                                                     .line = number,
                                                     .column = indent + 1});
    // The definition was added before this check, so a repeated key appears in definitions each
    // time as well as in duplicates.
    const auto [it, inserted] = seen.try_emplace(*key, number);
    if (!inserted) {
      out.duplicates.push_back(LocalisationDuplicate{.key = out.definitions.back().key,
                                                     .mod_id = entry_mod_id,
                                                     .path = entry_path,
                                                     .previous_line = it->second,
                                                     .line = number});
      it->second = number;
    }
  });
  return out;
}

ParsedLocalisation load_localisation_file(std::string_view mod_id, const std::filesystem::path& physical_path,
                                          std::string_view path) {
  // The physical path is used only for reading; definitions and issues carry the other path.
  return localisation_from_read(mod_id, path, platform::fs::read_file(physical_path));
}

ParsedLocalisation localisation_from_read(std::string_view mod_id, std::string_view path,
                                          const std::expected<std::vector<std::uint8_t>, platform::fs::FsError>& bytes) {
  if (!bytes) {
    ParsedLocalisation out;
    out.issues.push_back(issue_at(mod_id, path, 1, fmt::format("unable to read localisation file: {}", bytes.error().os_text())));
    return out;
  }
  // The bytes are viewed as characters without a copy, so the buffer must stay alive until parsing
  // returns.
  return parse_localisation_text(mod_id, path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

}  // namespace kelm::game::eu4::script::localisation
