#pragma once
// Merges `if` / `else_if` / `else` chains of trigger blocks case by case before the tree merge of a
// file. When one revision kept a chain and edited a case while another restructured it, a tree
// merge would see two incompatible edits of one place; merging each case's body against what every
// revision holds there, and writing the result into every revision, lets them agree.
//
// The base is never rewritten. A chain that cannot be placed in a revision or merged cleanly stays
// as it is everywhere, and the tree merge then sees it as it was written.

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/merge/kernel/tree/ast_adapter_error.h"

namespace kelm::merge::structured::trigger_cases {

using FileStatements = game::eu4::script::parser::AstFile;
using game::eu4::script::parser::AstStatement;

// Merges a case's base body with what each revision holds in its place; nothing when the case
// cannot be merged cleanly.
using CaseMerger = std::function<std::expected<std::optional<FileStatements>, kernel::tree::AstAdapterError>(
    const FileStatements& base, std::span<const FileStatements> revisions)>;

// Nothing when no chain was rewritten; else every revision, in order, rewritten or not.
std::expected<std::optional<std::vector<FileStatements>>, kernel::tree::AstAdapterError> rewrite_trigger_cases(
    const FileStatements& base, std::span<const FileStatements* const> revisions, const CaseMerger& merge_case);

struct TriggerCase {
  std::string keyword;
  std::optional<AstStatement> limit;  // the first `limit`
  std::size_t limit_count = 0;        // how many `limit`s the case holds
  std::vector<AstStatement> body;     // the children without any `limit`
};

// A complete chain of the base in trigger context: the items of the block it stands in, reached by
// `key_path`, and its range [start, end) there.
struct TriggerChain {
  std::vector<std::string> key_path;
  std::span<const AstStatement> block;
  std::size_t start = 0;
  std::size_t end = 0;
};
// The chains the rewrite works on, in the order it takes them: only blocks whose key is unique
// among their siblings are entered.
std::vector<TriggerChain> trigger_chains(const FileStatements& file);

// What pairs a case with another revision's: its keyword and the text of its `limit`.
struct CaseSignature {
  std::string keyword;
  std::optional<std::string> limit;
};
std::vector<TriggerCase> chain_cases(std::span<const AstStatement> chain);
std::vector<CaseSignature> case_signatures(std::span<const TriggerCase> cases);
// The first complete chain of `block` whose cases carry `signatures`, in order.
struct ChainLike {
  std::size_t start = 0;
  std::size_t end = 0;
  std::vector<TriggerCase> cases;
};
std::optional<ChainLike> find_chain_like(std::span<const AstStatement> block, std::span<const CaseSignature> signatures);

// Ranges [start, end) of complete chains, from an `if` to its `else`.
std::vector<std::pair<std::size_t, std::size_t>> find_if_else_chains(std::span<const AstStatement> statements);
std::optional<std::span<const AstStatement>> find_block_at_path(std::span<const AstStatement> statements,
                                                                std::span<const std::string> key_path);
// The position of the one statement that renders like `anchor`; none when absent or not unique.
std::optional<std::size_t> find_unique_statement(std::span<const AstStatement> statements, const AstStatement& anchor);
std::optional<std::string> render_statements(std::span<const AstStatement> statements);
std::optional<TriggerCase> trigger_case_from_statement(const AstStatement& statement);
FileStatements wrap_in_key_path(std::string path, std::span<const std::string> key_path,
                                std::vector<AstStatement> statements);
AstStatement build_case_statement(const TriggerCase& trigger_case, std::vector<AstStatement> merged_body);

}  // namespace kelm::merge::structured::trigger_cases
