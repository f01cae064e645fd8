/*
 * Turns the words of a parsed workspace into completion candidates. Value tokens come from the
 * syntax trees and keys from each file's usages; candidate_words joins the keys and adds flag
 * values from the index's scalar assignments. workspace_candidates then merges all of these with
 * the symbol definitions into one list sorted by label. The words are gathered before that merge,
 * so the trees and usage records need not live until then.
 */
#include "kelm_lsp/workspace/workspace_candidates.h"

#include "kelm/game/eu4/script/walker/statement_walker.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace kelm_lsp {
namespace {

using kelm::game::eu4::script::parser::AstStatement;
using kelm::model::semantic::SymbolKind;

constexpr std::size_t kMaxTokenBytes = 128;
constexpr std::uint8_t kWorkspaceRank = 4;

// Protocol completion item kinds.
constexpr int kFunction = 3;
constexpr int kVariable = 6;
constexpr int kKeyword = 14;
constexpr int kConstant = 21;
constexpr int kEvent = 23;

// Plain range comparisons do not depend on the locale and also take bytes above 127, which fail
// every test: a word with an accented letter is never offered.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word_char(char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == '.' || c == ':' || c == '@'; }

struct DefinitionRow {
  std::string_view detail;
  int kind;
};

DefinitionRow definition_row(SymbolKind kind) {
  switch (kind) {
    case SymbolKind::ScriptedEffect: return {"workspace scripted effect", kFunction};
    case SymbolKind::ScriptedTrigger: return {"workspace scripted trigger", kFunction};
    case SymbolKind::Event: return {kEventIdDetail, kEvent};
    case SymbolKind::Decision: return {"workspace decision", kFunction};
    case SymbolKind::DiplomaticAction: return {"workspace diplomatic action", kFunction};
    case SymbolKind::TriggeredModifier: return {"workspace triggered modifier", kVariable};
  }
  return {"workspace scripted effect", kFunction};
}

// Candidates by key, the first of a key kept, in the order first met.
class CandidateSet {
 public:
  void add(std::string key, std::string_view label, std::string detail, int kind) {
    if (!keys_.insert(std::move(key)).second) return;
    candidates_.push_back(CompletionCandidate{std::string(label), std::string(label), std::move(detail), kind, kWorkspaceRank});
  }
  // Moves the list out, so the set is spent afterwards. The sort is stable: candidates with equal
  // labels stay in the order they were added.
  std::vector<CompletionCandidate> sorted() && {
    std::ranges::stable_sort(candidates_, {}, &CompletionCandidate::label);
    return std::move(candidates_);
  }

 private:
  std::unordered_set<std::string> keys_;
  std::vector<CompletionCandidate> candidates_;
};

template <class T>
void sort_unique(std::vector<T>& values) {
  std::ranges::sort(values);
  values.erase(std::unique(values.begin(), values.end()), values.end());
}

void collect_value_tokens_at(std::span<const AstStatement> statements, std::vector<std::string>& out, std::size_t depth) {
  // Bounds the recursion: blocks nested deeper than the walker's limit add no tokens, while what
  // was collected above them stays.
  if (depth > kelm::game::eu4::script::walker::kMaxWalkDepth) return;
  for (const AstStatement& statement : statements) {
    if (statement.is_comment()) continue;
    const auto& value = statement.value();
    if (value.is_block()) {
      collect_value_tokens_at(value.items(), out, depth + 1);
    } else if (value.scalar().is_identifier() && passes_token_test(value.scalar().text())) {
      out.emplace_back(value.scalar().text());
    }
  }
}

}  // namespace

bool passes_token_test(std::string_view text) {
  if (text.empty() || text.size() > kMaxTokenBytes || text == "<parse-error>") return false;
  if (!std::ranges::all_of(text, is_word_char)) return false;
  // An underscore, a dot or a capital is required, so plain lowercase words such as `yes` are left
  // out while `my_flag` and `FRA` pass.
  return std::ranges::any_of(text, [](char c) { return c == '_' || c == '.' || (c >= 'A' && c <= 'Z'); });
}

bool passes_key_test(std::string_view text) {
  if (text.empty() || text.size() > kMaxTokenBytes) return false;
  // Keys that start with a digit are refused here, so `100` or `1444.11.11` is not offered as a
  // key.
  if (!is_ascii_letter(text.front()) && text.front() != '_') return false;
  return std::ranges::all_of(text, is_word_char);
}

// Returns static text, never a view into `key`, so the result may outlive the key.
std::optional<std::string_view> flag_kind(std::string_view key) {
  static constexpr std::string_view kKinds[] = {"heir", "ruler", "global", "country", "consort", "province"};
  if (key == "set_permanent_province_flag") return "province";
  for (const std::string_view verb : {"set_", "has_", "clr_", "had_"}) {
    if (!key.starts_with(verb) || !key.ends_with("_flag")) continue;
    // For `has_country_flag` the length is 16 - 4 - 5 = 7, giving `country`. In `set_flag` verb
    // and suffix share the underscore: 8 - 4 - 5 wraps to a huge count, substr stops at the end,
    // and `flag` matches no kind.
    const std::string_view kind = key.substr(verb.size(), key.size() - verb.size() - std::string_view("_flag").size());
    for (const std::string_view known : kKinds)
      if (kind == known) return known;
  }
  return std::nullopt;
}

void collect_value_tokens(std::span<const AstStatement> statements, std::vector<std::string>& out) {
  collect_value_tokens_at(statements, out, 0);
}

std::vector<kelm::util::SharedText> candidate_keys(std::span<const kelm::model::semantic::KeyUsage> usages) {
  // Thousands of usages repeat a few hundred keys: each key is tested once.
  std::unordered_set<std::string_view> seen;
  std::vector<kelm::util::SharedText> keys;
  for (const auto& usage : usages)
    if (seen.insert(usage.key.view()).second && passes_key_test(usage.key)) keys.push_back(usage.key);
  return keys;
}

CandidateWords candidate_words(std::span<const std::vector<kelm::util::SharedText>> file_keys,
                               const kelm::model::semantic::SemanticIndex& index) {
  CandidateWords words;
  std::unordered_set<std::string_view> seen;
  for (const auto& keys : file_keys)
    for (const auto& key : keys)
      if (seen.insert(key.view()).second) words.keys.emplace_back(key.view());
  std::vector<std::pair<std::string_view, std::string_view>> flags;
  for (const auto& assignment : index.scalar_assignments) {
    const auto kind = flag_kind(assignment.key);
    if (kind && passes_token_test(assignment.value)) flags.emplace_back(*kind, assignment.value.view());
  }
  // Sorted and reduced while still views into the index, so each pair of kind and value is copied
  // only once.
  sort_unique(flags);
  words.flags.reserve(flags.size());
  for (const auto& [kind, value] : flags) words.flags.emplace_back(kind, value);
  return words;
}

std::vector<CompletionCandidate> workspace_candidates(std::span<const kelm::model::semantic::SymbolDefinition> definitions,
                                                      const CandidateWords& words, std::vector<std::string> value_tokens) {
  CandidateSet set;
  for (const auto& definition : definitions) {
    // Events are offered by id, other definitions by name; one without that text is skipped.
    const std::string_view label = definition.kind == SymbolKind::Event ? definition.id : definition.name;
    if (label.empty()) continue;
    const DefinitionRow row = definition_row(definition.kind);
    // The detail is part of the key: an effect and a trigger both named `foo` stay two candidates,
    // while a second effect `foo` is dropped.
    set.add(fmt::format("{}::{}", row.detail, label), label, std::string(row.detail), row.kind);
  }
  for (const std::string& key : words.keys) set.add(fmt::format("workspace-key::{}", key), key, "workspace key", kKeyword);
  // The caller may pass the values in any order and with repeats.
  sort_unique(value_tokens);
  for (const std::string& value : value_tokens)
    set.add(fmt::format("workspace-scalar::{}", value), value, "workspace scalar value", kConstant);
  // With the kind in the key, a value used as both a country and a global flag gives two
  // candidates that differ in their detail.
  for (const auto& [kind, value] : words.flags)
    set.add(fmt::format("workspace-flag::{}::{}", kind, value), value, fmt::format("workspace {} flag", kind), kVariable);
  return std::move(set).sorted();
}

}  // namespace kelm_lsp
