/*
 * Finds base-game trigger chains that one mod edited, another replaced and the merged file no
 * longer holds. Each base chain is reduced to its cases and their signatures, and one
 * classification is run first on the merged statements and then on each mod's file. A record is
 * written only when both an editor and a replacer turn up, and its text sets the base chain beside
 * what each of those mods changed in the block.
 */
#include "kelm/merge/backend/replaced_chains.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kelm/game/eu4/script/emit/emit.h"
#include "kelm/merge/backend/noted_records.h"
#include "kelm/merge/review/version_in_short.h"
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
  // A side that lacks the whole block counts as neither editor nor replacer, so a dropped
  // definition alone never leads to a record here.
  if (!block) return ChainFate::Absent;
  const auto like = cases::find_chain_like(*block, signatures);
  if (!like) return ChainFate::Replaced;
  // Indexing the found chain by the base's positions relies on find_chain_like returning at least
  // as many cases in the same order. One differing body is enough for Edited.
  for (std::size_t i = 0; i < base_cases.size(); ++i)
    if (!same_body(like->cases[i].body, base_cases[i].body)) return ChainFate::Edited;
  return ChainFate::Untouched;
}

// "[base game if = { ...; mod1 adds `if/tag = C` ...]": the base game's chain and what each mod
// changed in the block that held it, the chain or what it wrote in the chain's place.
std::string versions_text(const cases::TriggerChain& chain, std::span<const std::string> mods,
                          const ContributorFileLookup& file_of) {
  // `start` and `end` are a half-open range within the block: 2 and 4 copy the statements at
  // positions 2 and 3.
  const std::vector<AstStatement> base_chain(chain.block.begin() + static_cast<std::ptrdiff_t>(chain.start),
                                             chain.block.begin() + static_cast<std::ptrdiff_t>(chain.end));
  std::vector<std::string> parts{
      fmt::format("base game {}", review::in_one_line(game::eu4::script::emit::emit_statements(base_chain)))};
  const std::vector<std::string> base_lines = review::block_lines(chain.block);
  for (const std::string& mod : mods) {
    // File and block are dereferenced unchecked. That holds because the caller passes only mods
    // classed as Edited or Replaced, which needs both to exist; passing an Absent mod would break
    // it.
    const auto block = cases::find_block_at_path(file_of(mod)->ast.statements, chain.key_path);
    const std::string changes = review::changes_against(review::block_lines(*block), base_lines);
    parts.push_back(fmt::format("{} {}", mod, changes.empty() ? std::string("reorders it") : changes));
  }
  return fmt::format("[{}]", fmt::join(parts, "; "));
}

}  // namespace

std::vector<model::merge::MergeReportConflictResolution> replaced_chain_records(
    std::span<const AstStatement> merged, const game::eu4::script::ParsedScriptFile* base,
    std::span<const std::string> mods, const ContributorFileLookup& file_of, const PrecedenceLookup& precedence_of,
    const ModVersions& versions, std::string_view path) {
  std::vector<model::merge::MergeReportConflictResolution> out;
  // A mod gets one fate per chain, so an editor and a replacer are always two different mods.
  if (base == nullptr || mods.size() < 2) return out;
  const cases::FileStatements base_file{std::string(path), base->ast.statements};
  for (const cases::TriggerChain& chain : cases::trigger_chains(base_file)) {
    const std::vector<cases::TriggerCase> base_cases = cases::chain_cases(chain.block.subspan(chain.start, chain.end - chain.start));
    const std::vector<cases::CaseSignature> signatures = cases::case_signatures(base_cases);
    // The merged file is tested first: a chain that survives there, edited or not, has lost
    // nothing to report.
    if (fate_of(merged, chain, base_cases, signatures) != ChainFate::Replaced) continue;
    std::vector<std::string> editors, replacers, changed;
    std::vector<model::merge::MergeReportConflictContributor> named;
    for (const std::string& mod : mods) {
      const auto* file = file_of(mod);
      if (file == nullptr) continue;
      const ChainFate fate = fate_of(file->ast.statements, chain, base_cases, signatures);
      if (fate != ChainFate::Edited && fate != ChainFate::Replaced) continue;
      (fate == ChainFate::Edited ? editors : replacers).push_back(mod);
      // Holds editors and replacers together in the order of `mods`, so the versions text follows
      // that order.
      changed.push_back(mod);
      named.push_back(noted_contributor(mod, precedence_of(mod), versions));
    }
    // Fates Edited, Replaced and Untouched give a record with one editor and one replacer; Edited
    // and Edited give none.
    if (editors.empty() || replacers.empty()) continue;
    std::vector<std::string> address = chain.key_path;
    address.emplace_back("if");
    out.push_back(noted_record(
        address,
        fmt::format("removed the `if` chain at {}, which {} edited, as {} did: what {} changed inside it is kept "
                    "only where it fits the conditions written in its place {}",
                    fmt::join(chain.key_path, "/"), fmt::join(editors, ", "), fmt::join(replacers, ", "),
                    fmt::join(editors, ", "), versions_text(chain, changed, file_of)),
        std::move(named)));
  }
  return out;
}

}  // namespace kelm::merge::backend
