#pragma once
// The completion candidates a workspace offers: its definitions, the keys it uses, the
// identifier values it writes and the flags it sets or tests.

#include "kelm_lsp/completion/completion_candidate.h"
#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/model/semantic/semantic_index.h"
#include "kelm/util/shared_text.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelm_lsp {

// The detail of an event id among the workspace candidates.
inline constexpr std::string_view kEventIdDetail = "workspace event id";

// 1 to 128 bytes of ASCII letters, digits, `_`, `.`, `:` and `@`, not "<parse-error>", with an
// underscore, a full stop or a capital letter: a word worth proposing as a value.
bool passes_token_test(std::string_view text);

// 1 to 128 bytes, an ASCII letter or `_` first, then ASCII letters, digits, `_`, `.`, `:`, `@`.
bool passes_key_test(std::string_view text);

// "heir", "ruler", "global", "country", "consort" or "province" for the keys that set, test or
// clear a flag of that kind; none for any other key.
std::optional<std::string_view> flag_kind(std::string_view key);

// Appends the unquoted identifier values of assignments and bare items at every depth that pass
// the token test.
void collect_value_tokens(std::span<const kelm::game::eu4::script::parser::AstStatement> statements,
                          std::vector<std::string>& out);

// The keys of one file's key usages that pass the key test, each once, in the order first used:
// what the candidates take from a file's key usages, taken before the file's records are joined.
std::vector<kelm::util::SharedText> candidate_keys(std::span<const kelm::model::semantic::KeyUsage> usages);

// What the candidates take from the index's records, copied out so that those records can go
// before the candidates are made: the keys of `file_keys` (each file's `candidate_keys`, in file
// order), each once, in the order first used; the flags of the scalar assignments as
// (kind, value), sorted, each once.
struct CandidateWords {
  std::vector<std::string> keys;
  std::vector<std::pair<std::string_view, std::string>> flags;  // the kind is one of `flag_kind`'s
};
CandidateWords candidate_words(std::span<const std::vector<kelm::util::SharedText>> file_keys,
                               const kelm::model::semantic::SemanticIndex& index);

// The candidates of the definitions, of `words` and of `value_tokens` (the files' identifier
// values), one per key, the first of a key kept, sorted by label.
std::vector<CompletionCandidate> workspace_candidates(std::span<const kelm::model::semantic::SymbolDefinition> definitions,
                                                      const CandidateWords& words, std::vector<std::string> value_tokens);

}  // namespace kelm_lsp
