/*
 * Turns one call of a scripted effect or trigger into the statements it stands for. `expand_call`
 * picks the single definition and collects the arguments, then `expand_definition` works on text:
 * optional blocks first, parameters second, then a fresh parse. The blocks depend only on which
 * argument names are given, the parameters also on the values. A failed expansion gives none,
 * while a body without statements gives an empty list.
 */
#include "kelm/game/eu4/gui/context/scripted_expansion.h"

#include <unordered_map>

#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/model/game_path/game_path.h"
#include "kelm/util/assert.h"

namespace kelm::game::eu4::gui::context {
namespace {

using script::parser::AstStatement;
using script::parser::AstValue;
using ArgumentMap = std::map<std::string, std::string, std::less<>>;

constexpr std::string_view kExpansionPath = "scripted_expansion.txt";

// The closing `]` of every optional block, by the offset of its `[[`, in one pass: a `[[` runs
// to the next `]` (the block's name) and opens a block, any other `]` closes the innermost open
// one. A block left open, or opened after a `[[` without a name's `]`, has no entry.
std::unordered_map<std::size_t, std::size_t> optional_block_closers(std::string_view text) {
  std::unordered_map<std::size_t, std::size_t> closers;
  std::vector<std::size_t> open_blocks;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text.compare(at, 2, "[[") == 0) {
      const std::size_t name_end = text.find(']', at + 2);
      // No `]` follows, so no block that is still open can be closed either and the scan can stop.
      if (name_end == std::string_view::npos) break;
      open_blocks.push_back(at);
      at = name_end + 1;
      continue;
    }
    if (text[at] == ']' && !open_blocks.empty()) {
      closers.emplace(open_blocks.back(), at);
      open_blocks.pop_back();
    }
    ++at;
  }
  return closers;
}

// Inserted text is not scanned again, so a `$` inside an argument's value stays. With `who` given
// as `FRA`, `$who|ROOT$` becomes `FRA`; without it, `ROOT`, while a plain `$who$` stays as
// written.
std::string substitute_parameters(std::string_view text, const ArgumentMap& arguments) {
  std::string out;
  std::size_t at = 0;
  while (true) {
    const std::size_t open = text.find('$', at);
    if (open == std::string_view::npos) break;
    out.append(text.substr(at, open - at));
    const std::size_t close = text.find('$', open + 1);
    if (close == std::string_view::npos) {
      // An unpaired `$` is kept: the final append copies the text from it onwards.
      at = open;
      break;
    }
    const std::string_view inner = text.substr(open + 1, close - open - 1);
    const std::size_t bar = inner.find('|');
    // Without a bar, `bar` is `npos` and `substr` takes the whole inner text as the name.
    const auto argument = arguments.find(inner.substr(0, bar));
    if (argument != arguments.end()) {
      out.append(argument->second);
    } else if (bar != std::string_view::npos) {
      out.append(inner.substr(bar + 1));
    } else {
      out.append(text.substr(open, close - open + 1));
    }
    at = close + 1;
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace

// An argument whose value is a block is left out, so `expand_definition` treats it as not given.
// Repeated names are all kept here.
CallArguments call_arguments(const AstValue& value) {
  CallArguments out;
  for (const AstStatement& statement : value.items())
    if (statement.is_assignment() && statement.value().is_scalar())
      out.emplace_back(std::string(statement.key()), statement.value().scalar().as_text());
  return out;
}

std::optional<std::vector<AstStatement>> expand_call(const ScriptedDefinitions& definitions, GateKind gate,
                                                     std::string_view key, const AstValue& value, std::size_t depth) {
  const auto chosen = choose_definition(definitions, gate, key);
  // Depth 32 still expands, 33 does not.
  if (!chosen || chosen->texts.size() != 1 || depth > kMaxExpansionDepth) return std::nullopt;
  return expand_definition(key, chosen->texts.front(), call_arguments(value));
}

std::optional<std::vector<AstStatement>> expand_definition(std::string_view name, std::string_view body,
                                                           std::span<const std::pair<std::string, std::string>> arguments) {
  ArgumentMap by_name;
  for (const auto& [argument, value] : arguments) by_name.insert_or_assign(argument, value);
  // Blocks go first, so a `[[` or `]` inside an argument's value cannot be taken for block markup.
  const std::string resolved = substitute_parameters(expand_optional_blocks(body, by_name), by_name);
  KELM_ASSERT(model::game_path::validate(kExpansionPath).has_value(), "synthetic game path");
  std::string document;
  document.reserve(name.size() + 3 + resolved.size());
  // `body` brings its own braces, so the text reads as one block assignment.
  document.append(name).append(" = ").append(resolved);
  auto [file, diagnostics] = script::parser::parse_clausewitz_content(kExpansionPath, document);
  if (!diagnostics.empty()) return std::nullopt;
  if (file.statements.empty() || !file.statements.front().is_assignment() ||
      !file.statements.front().value().is_block())
    return std::vector<AstStatement>{};
  const auto items = file.statements.front().value().items();
  return std::vector<AstStatement>(items.begin(), items.end());
}

// A kept body is resolved before the text after its block. The pending ranges are kept on a
// stack of their own and the blocks are matched in one pass beforehand, so a deeply nested body
// neither exhausts the call stack nor is scanned once per level.
std::string expand_optional_blocks(std::string_view text, const ArgumentMap& arguments) {
  const std::unordered_map<std::size_t, std::size_t> closers = optional_block_closers(text);
  struct Range {
    std::size_t at;
    std::size_t end;
  };
  std::string out;
  std::vector<Range> pending{{0, text.size()}};
  while (!pending.empty()) {
    const Range rest = pending.back();
    const std::size_t open = text.find("[[", rest.at);
    // `find` can run past the range, and a `[[` beyond its end is left to an enclosing range. At
    // an unclosed `[[` the rest of the range is copied as written.
    const auto closer = open < rest.end ? closers.find(open) : closers.end();
    if (closer == closers.end()) {
      out.append(text.substr(rest.at, rest.end - rest.at));
      pending.pop_back();
      continue;
    }
    out.append(text.substr(rest.at, open - rest.at));
    const std::size_t name_end = text.find(']', open + 2);
    std::string_view name = text.substr(open + 2, name_end - open - 2);
    const bool negated = name.starts_with('!');
    if (negated) name.remove_prefix(1);
    // The outer range must move past the block before the push, since `back()` is the kept body
    // afterwards. For `a[[x]b]c` with `x` given, the outer range moves to offset 7 and the range 5
    // to 6 is pushed, giving `abc`; without `x` the result is `ac`.
    pending.back().at = closer->second + 1;
    if (arguments.contains(name) != negated) pending.push_back(Range{name_end + 1, closer->second});
  }
  return out;
}

}  // namespace kelm::game::eu4::gui::context
