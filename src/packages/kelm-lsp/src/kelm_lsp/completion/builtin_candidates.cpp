/*
 * Builds one flat list from the catalogue's names and a few fixed entries, then sorts it and
 * removes repeats. The rank given with each group counts before the label: keywords and aliases
 * have 0, literals and snippets 1, triggers and effects 3.
 */
#include "kelm_lsp/completion/builtin_candidates.h"

#include "kelm/game/eu4/base/builtin/builtin_catalog.h"

#include <algorithm>
#include <span>
#include <string>

namespace kelm_lsp {
namespace {

namespace builtin = kelm::game::eu4::base::builtin;

// Protocol completion item kinds.
constexpr int kFunction = 3;
constexpr int kVariable = 6;
constexpr int kValue = 12;
constexpr int kKeyword = 14;
constexpr int kSnippet = 15;

void append(std::vector<CompletionCandidate>& out, std::span<const std::string> names, const char* detail, int kind,
            std::uint8_t rank) {
  for (const std::string& name : names) out.push_back({name, name, detail, kind, rank});
}

}  // namespace

std::vector<CompletionCandidate> builtin_completion_candidates() {
  std::vector<CompletionCandidate> out;
  append(out, builtin::reserved_keywords(), "reserved keyword", kKeyword, 0);
  append(out, builtin::contextual_keywords(), "contextual keyword", kKeyword, 0);
  append(out, builtin::alias_keywords(), "scope alias", kVariable, 0);
  const std::string literals[] = {"yes", "no", "true", "false"};
  append(out, literals, "boolean literal", kValue, 1);
  const std::string snippets[] = {"always = yes", "always = no"};
  append(out, snippets, "common trigger pattern", kSnippet, 1);
  append(out, builtin::builtin_trigger_names(), "builtin trigger", kFunction, 3);
  append(out, builtin::builtin_effect_names(), "builtin effect", kFunction, 3);

  const auto rank_and_label = [](const CompletionCandidate& c) { return std::pair<int, std::string_view>(c.rank, c.label); };
  // The sort must be stable and come before unique, which drops only neighbours and keeps the
  // first. The order of the appends thus decides which detail and kind survive: a name in both
  // keyword lists stays as reserved. The same label under two ranks is kept twice.
  std::ranges::stable_sort(out, std::less{}, rank_and_label);
  const auto repeated = std::ranges::unique(
      out, [&](const CompletionCandidate& a, const CompletionCandidate& b) { return rank_and_label(a) == rank_and_label(b); });
  out.erase(repeated.begin(), repeated.end());
  return out;
}

}  // namespace kelm_lsp
