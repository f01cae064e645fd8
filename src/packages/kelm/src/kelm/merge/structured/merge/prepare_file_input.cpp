/*
 * Turns one parsed file into the form that lowering compares, working on a copy so the caller's
 * input stays as it was. Numbers go first, then strings, then trigger blocks, each pass working on
 * the result of the one before. The widths that numbers lose are gathered by key path into the
 * working state, which every input of a merge adds to. Schema contexts found during the number
 * walk are handed from one call to the next on the same thread through a small cache.
 */
#include "kelm/merge/structured/merge/prepare_file_input.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "kelm/game/eu4/cwt/rule_pack.h"
#include "kelm/merge/numeric/numeric_walk.h"
#include "kelm/merge/structured/merge/trigger_predicates.h"

namespace kelm::merge::structured::merge {
namespace {

using game::eu4::script::parser::AstFile;
using game::eu4::script::parser::AstStatement;
using game::eu4::script::parser::AstValue;
using game::eu4::script::parser::ScalarValue;
using Statements = std::vector<AstStatement>;

std::optional<AstValue> normalized_strings(const AstValue& value);

// Nothing when no string of the list changed.
std::optional<Statements> normalized_strings(std::span<const AstStatement> list) {
  // Stays empty until the first change, so an untouched list costs no copying.
  std::optional<Statements> out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const AstStatement& s = list[i];
    std::optional<AstValue> value = s.is_comment() ? std::nullopt : normalized_strings(s.value());
    if (!value) {
      if (out) out->push_back(s);
      continue;
    }
    // The first change at index 2, say, copies statements 0 and 1 here; from then on every
    // statement is appended, changed or not.
    if (!out) out.emplace(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(i));
    out->push_back(s.is_assignment() ? AstStatement::assignment(s.key(), s.key_span(), std::move(*value), s.span())
                                     : AstStatement::item(std::move(*value), s.span()));
  }
  return out;
}

std::optional<AstValue> normalized_strings(const AstValue& value) {
  if (value.is_block()) {
    auto items = normalized_strings(value.items());
    if (!items) return std::nullopt;
    return AstValue::block(std::move(*items), value.span());
  }
  const ScalarValue& scalar = value.scalar();
  // A string without a line break is left alone, even when it ends in blanks.
  if (!scalar.is_string() || scalar.text().find_first_of("\r\n") == std::string_view::npos) return std::nullopt;
  std::string text = normalize_multiline_text(scalar.text());
  if (text == scalar.text()) return std::nullopt;
  return AstValue::scalar(ScalarValue::string(text), value.span());
}

using ContextCache = decltype(numeric::NumericWalk::context_cache);

// Under the process-wide rules a key path's schema contexts depend on nothing but the file's path
// and the key path, and the inputs of one unit, prepared one after another on one thread, bind the
// same ones: the thread keeps them for the last few paths it saw.
constexpr std::size_t kRecentContextPaths = 4;
// Ordered from least to most recently used; being per thread, it needs no lock.
thread_local std::vector<std::pair<std::string, ContextCache>> recent_contexts;

// Moves the entry out rather than copying it, so the caller must hand it back through
// `keep_recent_contexts` for the next input to find it.
ContextCache take_recent_contexts(const std::string& path) {
  const auto hit = std::ranges::find(recent_contexts, path, [](const auto& entry) -> const std::string& { return entry.first; });
  if (hit == recent_contexts.end()) return {};
  ContextCache out = std::move(hit->second);
  recent_contexts.erase(hit);
  return out;
}

void keep_recent_contexts(std::string path, ContextCache contexts) {
  // The front is the entry kept longest ago, since taking and keeping a path moves it to the back.
  if (recent_contexts.size() == kRecentContextPaths) recent_contexts.erase(recent_contexts.begin());
  recent_contexts.emplace_back(std::move(path), std::move(contexts));
}

}  // namespace

std::string normalize_multiline_text(std::string_view text) {
  std::string out;
  std::size_t line_start = 0;
  // Runs one step past the end so that the last line, which has no break after it, is flushed too.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\n') continue;
    std::string line;
    // Carriage returns go before the trailing blanks are trimmed: in "a \r\n" the blank only
    // becomes last once the `\r` is gone, giving "a\n".
    for (char c : text.substr(line_start, i - line_start))
      if (c != '\r') line += c;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    out += line;
    if (i < text.size()) out += '\n';
    line_start = i + 1;
  }
  return out;
}

AstFile prepare_file_input(const AstFile& input, const game::eu4::content::MergePolicies& policies,
                           const game::schema::query::CwtQuery& rules, MergeWorkingState& state) {
  AstFile out = input;
  numeric::NumericWalk walk(input.path, rules, false);
  // Compared by address: contexts found under another rule pack must neither enter the cache nor
  // be read from it.
  const bool shared_rules = &rules == &game::eu4::cwt::cwt_query();
  if (shared_rules) walk.context_cache = take_recent_contexts(input.path);
  std::vector<std::string> key_path;
  numeric::normalize_number_statements(walk, out.statements, key_path);
  if (shared_rules) keep_recent_contexts(input.path, std::move(walk.context_cache));
  for (auto& [path, widths] : walk.fraction_digits) {
    auto& kept = state.fraction_digits[path];
    for (const auto& [text, width] : widths) {
      // The widest form seen wins: a kept width of 2 meeting 3 becomes 3, while 1 leaves it at 2.
      auto [at, fresh] = kept.try_emplace(text, width);
      if (!fresh) at->second = std::max(at->second, width);
    }
  }
  if (auto strings = normalized_strings(out.statements)) out.statements = std::move(*strings);
  simplify_trigger_predicates(out.statements, policies, PredicateMode::Input, state.kinds);
  return out;
}

}  // namespace kelm::merge::structured::merge
