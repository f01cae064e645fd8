/*
 * Describes a patch in short lines for display. `describe_patch_lines` writes one summary line by
 * patch kind and, where a block comes in or goes out, adds the entry lines from `block_lines`.
 * Values pass through `render_patch_value`, which escapes control characters first and then cuts
 * to the character limit.
 */
#include "kelm/merge/address_patch/patch_merge/patch_lines.h"

#include <fmt/format.h>

#include <string_view>

namespace kelm::merge::address_patch::patch_merge {
namespace {

// In UTF-8 a byte whose top two bits are 10 continues a character and does not start one.
bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Tab, line feed and carriage return as their backslash forms, other C0 and C1 controls as
// \u{hex}; everything else as it is.
void append_escaped(std::string_view text, std::string& out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\t') {
      out += "\\t";
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
      out += fmt::format("\\u{{{:x}}}", byte);
    } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      out += text[i];
    }
  }
}

// Characters, not bytes: a cut never splits a UTF-8 sequence.
std::string cut_to_limit(std::string text) {
  // Counts only bytes that start a character. The cut happens where character 81 would begin, so a
  // text of exactly 80 characters is returned unchanged and a longer one keeps 80 followed by "…".
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation(static_cast<unsigned char>(text[i]))) continue;
    if (chars == kRenderedValueChars) {
      text.resize(i);
      text += "…";
      return text;
    }
    ++chars;
  }
  return text;
}

std::string in_quotes(std::string_view key) { return fmt::format("\"{}\"", key); }

// Comments are excluded before the value is read, as they have none to ask for.
bool has_block_value(const AstStatement& statement) { return !statement.is_comment() && statement.value().is_block(); }

}  // namespace

std::string render_patch_value(const AstValue& value) {
  // The count covers all statements in the block, comments included, while `block_lines` leaves
  // comments out of its own count.
  if (value.is_block()) return fmt::format("{{ {} entries }}", value.items().size());
  const auto& scalar = value.scalar();
  std::string out;
  if (scalar.is_string()) {
    out += '"';
    append_escaped(scalar.text(), out);
    out += '"';
  } else {
    append_escaped(scalar.as_text(), out);
  }
  // The cut comes after quoting and escaping, so the quotes and each character of an escape use up
  // the limit, and a long string ends in "…" without its closing quote.
  return cut_to_limit(std::move(out));
}

std::string render_statement_short(const AstStatement& statement) {
  if (!statement.is_comment()) return render_patch_value(statement.value());
  std::string out = "# ";
  append_escaped(statement.text(), out);
  return out;
}

std::optional<std::string> block_entry_line(char marker, const AstStatement& statement) {
  if (statement.is_comment()) return std::nullopt;
  if (statement.is_assignment())
    return fmt::format("  {} {} = {}", marker, statement.key(), render_patch_value(statement.value()));
  return fmt::format("  {} {}", marker, render_patch_value(statement.value()));
}

std::vector<std::string> block_lines(std::span<const AstStatement> statements, char marker) {
  std::vector<std::string> lines;
  std::size_t entries = 0;
  for (const AstStatement& statement : statements) {
    if (statement.is_comment()) continue;
    // `block_entry_line` returns nothing only for comments, which are skipped above, so the result
    // can be dereferenced. Counting goes on past the limit: five entries and a comment give three
    // lines and then "… (2 more)".
    if (++entries <= kListedBlockEntries) lines.push_back(*block_entry_line(marker, statement));
  }
  if (entries > kListedBlockEntries)
    lines.push_back(fmt::format("  {} … ({} more)", marker, entries - kListedBlockEntries));
  return lines;
}

std::vector<std::string> describe_patch_lines(const patch::ClausewitzPatch& patch) {
  using namespace patch;
  std::vector<std::string> lines;
  // Adds nothing for a comment or scalar, so callers need not test the statement first.
  const auto with_block = [&](const AstStatement& statement, char marker) {
    if (has_block_value(statement)) {
      const auto more = block_lines(statement.value().items(), marker);
      lines.insert(lines.end(), more.begin(), more.end());
    }
  };
  std::visit(
      [&](const auto& p) {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, SetValue>) {
          lines.push_back(fmt::format("set {}: {} → {}", in_quotes(p.key), render_patch_value(p.old_value),
                                      render_patch_value(p.new_value)));
        } else if constexpr (std::is_same_v<P, RemoveNode>) {
          lines.push_back(fmt::format("remove {} (was: {})", in_quotes(p.key), render_statement_short(p.removed)));
          if (p.removed.is_assignment()) with_block(p.removed, '-');
        } else if constexpr (std::is_same_v<P, InsertNode>) {
          if (has_block_value(p.statement)) {
            lines.push_back(fmt::format("insert {} ({} entries)", in_quotes(p.key), p.statement.value().items().size()));
            with_block(p.statement, '+');
          } else {
            lines.push_back(fmt::format("insert {} = {}", in_quotes(p.key), render_statement_short(p.statement)));
          }
        } else if constexpr (std::is_same_v<P, AppendListItem>) {
          lines.push_back(fmt::format("append to list {}: {}", in_quotes(p.key), render_patch_value(p.value)));
        } else if constexpr (std::is_same_v<P, RemoveListItem>) {
          lines.push_back(fmt::format("remove from list {}: {}", in_quotes(p.key), render_patch_value(p.value)));
        } else if constexpr (std::is_same_v<P, ReplaceBlock>) {
          const AstStatement& next = p.new_statement;
          // A comment counts as 0 entries, a scalar as 1 and a block as its number of statements.
          const std::size_t count = next.is_comment() ? 0 : next.value().is_block() ? next.value().items().size() : 1;
          lines.push_back(fmt::format("replace block {} ({} entries)", in_quotes(p.key), count));
          with_block(next, '+');
        } else if constexpr (std::is_same_v<P, AppendBlockItem>) {
          lines.push_back(fmt::format("append item: {}", render_patch_value(p.value)));
        } else if constexpr (std::is_same_v<P, RemoveBlockItem>) {
          lines.push_back(fmt::format("remove item: {}", render_patch_value(p.value)));
        } else {
          lines.push_back(fmt::format("rename {} → {}", in_quotes(p.old_key), in_quotes(p.new_key)));
        }
      },
      patch);
  return lines;
}

}  // namespace kelm::merge::address_patch::patch_merge
