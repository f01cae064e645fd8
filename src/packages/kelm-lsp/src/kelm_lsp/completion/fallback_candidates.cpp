/*
 * Picks completion candidates by the length of the typed prefix (none, one character, more) and by
 * whether the line assigns a flag. The result holds pointers into the two spans, so the candidate
 * storage must outlive it.
 */
#include "kelm_lsp/completion/fallback_candidates.h"

#include "kelm/util/ascii.h"

namespace kelm_lsp {
namespace {

bool is_workspace_flag(const CompletionCandidate& c) {
  // The two tests may share a space: "workspace flag" passes, as does "workspace x flag".
  return c.detail.starts_with("workspace ") && c.detail.ends_with(" flag");
}

template <class Keep>
void append_kept(std::vector<const CompletionCandidate*>& out, std::span<const CompletionCandidate> from, Keep keep) {
  for (const CompletionCandidate& c : from)
    if (keep(c)) out.push_back(&c);
}

}  // namespace

bool label_starts_with(std::string_view label, std::string_view prefix) {
  // An empty prefix matches every label; a label shorter than the prefix matches none.
  return label.size() >= prefix.size() && kelm::util::ascii_iequal(label.substr(0, prefix.size()), prefix);
}

std::vector<const CompletionCandidate*> fallback_candidates(std::span<const CompletionCandidate> builtin,
                                                            std::span<const CompletionCandidate> workspace,
                                                            std::string_view prefix, bool flag_context) {
  std::vector<const CompletionCandidate*> out;
  const auto matches = [&](const CompletionCandidate& c) { return label_starts_with(c.label, prefix); };
  if (prefix.empty()) {
    if (flag_context) append_kept(out, workspace, is_workspace_flag);
    else append_kept(out, builtin, [](const CompletionCandidate& c) { return c.rank < 2; });
  } else if (prefix.size() == 1) {
    if (flag_context) {
      // Workspace candidates have rank 4, so the rank test lets in built-in ones alone; from the
      // workspace only flags get through.
      const auto keep = [&](const CompletionCandidate& c) { return (is_workspace_flag(c) || c.rank < 2) && matches(c); };
      append_kept(out, builtin, keep);
      append_kept(out, workspace, keep);
    } else {
      append_kept(out, builtin, matches);
    }
  } else {
    // From two characters on, the flag context no longer matters.
    append_kept(out, builtin, matches);
    append_kept(out, workspace, matches);
  }
  return out;
}

}  // namespace kelm_lsp
