#include "kelm_lsp/localisation/localisation_document.h"

#include "kelm/game/eu4/script/localisation/localisation_file.h"
#include "kelm/game/eu4/script/localisation/localisation_files.h"
#include "kelm/game/eu4/script/localisation/localisation_lines.h"
#include "kelm_lsp/workspace/workspace_snapshot.h"

#include <fmt/format.h>

#include <algorithm>

namespace kelm_lsp {
namespace {

namespace loc = kelm::game::eu4::script::localisation;
namespace position = kelm::game::eu4::editor::position;

constexpr std::string_view kLocalisationSyntaxCode = "localisation-syntax";

struct LocalisationEntryLine {
  std::uint64_t number = 1;   // from 1
  std::size_t line_start = 0;  // byte offset of the line in the text
  std::size_t indent = 0;      // bytes before the key
  std::string_view key;
  std::string_view rest;  // after the key's colon
};

// Every entry line of the text, after the header, as the readers split lines.
std::vector<LocalisationEntryLine> localisation_entry_lines(std::string_view text) {
  std::vector<LocalisationEntryLine> out;
  loc::for_each_localisation_line(text, [&](std::uint64_t number, std::string_view line) {
    if (loc::classify_localisation_line(line) != loc::LineClass::Content) return;
    const std::size_t indent = loc::localisation_indent(line);
    const auto key = loc::localisation_entry_key(line.substr(indent));
    if (!key) return;
    // The line is a view into the text (past a byte-order mark on line 1).
    const auto start = static_cast<std::size_t>(line.data() - text.data());
    out.push_back({number, start, indent, *key, line.substr(indent + key->size() + 1)});
  });
  return out;
}

// The entry's text has an opening quote; the game reads it up to the last quote of the line.
bool has_closing_quote(std::string_view rest) {
  const std::size_t open = rest.find('"');
  return open != std::string_view::npos && rest.find('"', open + 1) != std::string_view::npos;
}

// The number of quotes of the entry's text that no backslash escapes, up to a comment that
// starts outside the quotes.
std::size_t unescaped_quotes(std::string_view rest) {
  std::size_t quotes = 0;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '#' && quotes % 2 == 0) break;
    if (rest[i] == '"' && (i == 0 || rest[i - 1] != '\\')) ++quotes;
  }
  return quotes;
}

Range localisation_line_range(std::string_view text, std::uint64_t line, std::size_t from_byte, std::size_t to_byte,
                 PositionEncoding encoding) {
  const auto l = static_cast<std::uint32_t>(line == 0 ? 0 : line - 1);
  return Range{from_byte_column(text, {l, static_cast<std::uint32_t>(from_byte)}, encoding),
               from_byte_column(text, {l, static_cast<std::uint32_t>(to_byte)}, encoding)};
}

}  // namespace

bool is_localisation_document(const std::filesystem::path& path) { return loc::has_localisation_extension(path); }

void append_localisation_syntax_diagnostics(std::vector<Diagnostic>& out, std::string_view text,
                                            PositionEncoding encoding) {
  const auto parsed = loc::parse_localisation_text("", "", text);
  for (const auto& issue : parsed.issues) {
    const std::size_t column = issue.column == 0 ? 0 : issue.column - 1;
    out.push_back(Diagnostic{localisation_line_range(text, issue.line, column, column + 1, encoding), DiagnosticSeverity::Error,
                             std::string(kLocalisationSyntaxCode), "kelm", issue.message});
  }
  for (const LocalisationEntryLine& entry : localisation_entry_lines(text)) {
    const std::size_t line_length = entry.indent + entry.key.size() + 1 + entry.rest.size();
    const Range range = localisation_line_range(text, entry.number, entry.indent, line_length, encoding);
    if (!has_closing_quote(entry.rest)) {
      out.push_back(Diagnostic{range, DiagnosticSeverity::Error, std::string(kLocalisationSyntaxCode), "kelm",
                               fmt::format("the text of `{}` has no closing quote", entry.key)});
    } else if (unescaped_quotes(entry.rest) % 2 != 0) {
      // A quote inside the text that is not written \" : the game still reads up to the line's
      // last quote, so a stray quote shows, or the text the modder meant to close ends elsewhere.
      out.push_back(Diagnostic{range, DiagnosticSeverity::Warning, std::string(kLocalisationSyntaxCode), "kelm",
                               fmt::format("the text of `{}` has an unbalanced quote; write a quote inside the "
                                           "text as \\\"",
                                           entry.key)});
    }
  }
}

std::optional<LocalisationEntryAt> localisation_entry_at(std::string_view text, std::size_t offset) {
  for (const LocalisationEntryLine& entry : localisation_entry_lines(text)) {
    const std::size_t key_start = entry.line_start + entry.indent;
    if (offset < key_start || offset > key_start + entry.key.size()) continue;
    const std::size_t open = entry.rest.find('"');
    const std::size_t close = entry.rest.rfind('"');
    const std::string_view value =
        open != std::string_view::npos && close > open ? entry.rest.substr(open + 1, close - open - 1) : std::string_view();
    return LocalisationEntryAt{entry.key, value, entry.number, entry.indent};
  }
  return std::nullopt;
}

std::optional<HoverAnswer> localisation_key_hover(const HoverInputs& inputs) {
  const std::string_view text = inputs.text;
  const auto offset = position::byte_offset(text, inputs.position.line, inputs.position.character, inputs.encoding);
  if (!offset) return std::nullopt;
  const auto entry = localisation_entry_at(text, *offset);
  if (!entry) return std::nullopt;
  std::size_t defined = 0;
  if (inputs.snapshot && inputs.snapshot->workspace)
    defined = static_cast<std::size_t>(std::ranges::count_if(
        inputs.snapshot->workspace->index.localisation_definitions,
        [&](const auto& definition) { return definition.key.view() == entry->key; }));
  std::string markdown = fmt::format("**{}** \xC2\xB7 localisation key\n\n{}", entry->key,
                                     entry->text.empty() ? std::string("(empty text)") : fmt::format("\"{}\"", entry->text));
  if (defined > 0) markdown += fmt::format("\n\nDefined {} time(s) in the workspace", defined);
  return HoverAnswer{std::move(markdown), localisation_line_range(text, entry->line, entry->column,
                                                                  entry->column + entry->key.size(), inputs.encoding)};
}

}  // namespace kelm_lsp
