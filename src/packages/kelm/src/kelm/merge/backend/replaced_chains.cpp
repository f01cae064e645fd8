#include "kelm/merge/backend/replaced_chains.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kelm/merge/backend/noted_records.h"
#include "kelm/merge/structured/trigger_cases/rewrite_trigger_cases.h"

namespace kelm::merge::backend {
namespace {

namespace cases = structured::trigger_cases;
using game::eu4::script::parser::AstStatement;

// Whether two case bodies read alike, compared as the rewrite compares them: by their text.
bool same_body(std::span<const AstStatement> a, std::span<const AstStatement> b) {
  return cases::render_statements(a) == cases::render_statements(b);
}

enum class ChainFate { Absent, Untouched, Edited, Replaced };

// What a copy of the file did with a base chain: no block there, the chain as the base has it, the
// chain with a case body changed, or no chain of the base's cases.
ChainFate fate_of(std::span<const AstStatement> statements, const cases::TriggerChain& chain,
                  std::span<const cases::TriggerCase> base_cases, std::span<const cases::CaseSignature> signatures) {
  const auto block = cases::find_block_at_path(statements, chain.key_path);
  if (!block) return ChainFate::Absent;
  const auto like = cases::find_chain_like(*block, signatures);
  if (!like) return ChainFate::Replaced;
  for (std::size_t i = 0; i < base_cases.size(); ++i)
    if (!same_body(like->cases[i].body, base_cases[i].body)) return ChainFate::Edited;
  return ChainFate::Untouched;
}

}  // namespace

std::vector<model::merge::MergeReportConflictResolution> replaced_chain_records(
    std::span<const AstStatement> merged, const game::eu4::script::ParsedScriptFile* base,
    std::span<const std::string> mods, const ContributorFileLookup& file_of, const PrecedenceLookup& precedence_of,
    const ModVersions& versions, std::string_view path) {
  std::vector<model::merge::MergeReportConflictResolution> out;
  if (base == nullptr || mods.size() < 2) return out;
  const cases::FileStatements base_file{std::string(path), base->ast.statements};
  for (const cases::TriggerChain& chain : cases::trigger_chains(base_file)) {
    const std::vector<cases::TriggerCase> base_cases = cases::chain_cases(chain.block.subspan(chain.start, chain.end - chain.start));
    const std::vector<cases::CaseSignature> signatures = cases::case_signatures(base_cases);
    if (fate_of(merged, chain, base_cases, signatures) != ChainFate::Replaced) continue;
    std::vector<std::string> editors, replacers;
    std::vector<model::merge::MergeReportConflictContributor> named;
    for (const std::string& mod : mods) {
      const auto* file = file_of(mod);
      if (file == nullptr) continue;
      const ChainFate fate = fate_of(file->ast.statements, chain, base_cases, signatures);
      if (fate != ChainFate::Edited && fate != ChainFate::Replaced) continue;
      (fate == ChainFate::Edited ? editors : replacers).push_back(mod);
      named.push_back(noted_contributor(mod, precedence_of(mod), versions));
    }
    if (editors.empty() || replacers.empty()) continue;
    std::vector<std::string> address = chain.key_path;
    address.emplace_back("if");
    out.push_back(noted_record(
        address,
        fmt::format("removed the `if` chain at {}, which {} edited, as {} did: what {} changed inside it is kept "
                    "only where it fits the conditions written in its place",
                    fmt::join(chain.key_path, "/"), fmt::join(editors, ", "), fmt::join(replacers, ", "),
                    fmt::join(editors, ", ")),
        std::move(named)));
  }
  return out;
}

}  // namespace kelm::merge::backend
