/*
 * Combines the top-level assignments of many parsed files into one module. The inputs are checked
 * first, then sorted into load order, then emptied statement by statement into a list of slots.
 * Under the policy where later definitions win, a repeated key empties its earlier slot, and the
 * slots still filled become the definitions. Any failure returns at once with an error that names
 * the path, and the half-built module is dropped.
 */
#include "kelm/game/eu4/script/definition_module/definition_module.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <ranges>
#include <set>
#include <string_view>
#include <unordered_map>

#include "kelm/util/debug_quoted.h"
#include "kelm/util/white_space.h"

namespace kelm::game::eu4::script::definition_module {
namespace {

using model::game_path::GamePathBuf;
using util::debug_quoted;

// True when `path` lies strictly below the directory `prefix` (components compared exactly).
bool lies_below(std::string_view path, std::string_view prefix) {
  // An empty prefix stands for the root, so every path but the empty one lies below it. Otherwise
  // the slash check keeps "a/bc/x" from passing for the prefix "a/b", and the size check turns
  // away "a/b/", which names nothing below the directory.
  if (prefix.empty()) return !path.empty();
  return path.size() > prefix.size() + 1 && path.starts_with(prefix) && path[prefix.size()] == '/';
}


}  // namespace

std::string DefinitionModuleError::display() const {
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        // An error type without its own branch ends up in the last else, so a new alternative of
        // the variant needs a branch here.
        if constexpr (std::is_same_v<E, InputPathMismatch>) {
          return fmt::format("InputPathMismatch {{ input_path: {}, file_relative_path: {} }}", debug_quoted(e.input_path.as_str()),
                             debug_quoted(e.file_relative_path));
        } else if constexpr (std::is_same_v<E, OutsideReplacementPrefix>) {
          return fmt::format("OutsideReplacementPrefix {{ path: {}, replacement_prefix: {} }}", debug_quoted(e.path.as_str()),
                             debug_quoted(e.replacement_prefix));
        } else if constexpr (std::is_same_v<E, DuplicateInputPath>) {
          return fmt::format("DuplicateInputPath {{ path: {} }}", debug_quoted(e.path.as_str()));
        } else if constexpr (std::is_same_v<E, ParseIssues>) {
          return fmt::format("ParseIssues {{ path: {}, issue_count: {} }}", debug_quoted(e.path.as_str()), e.issue_count);
        } else if constexpr (std::is_same_v<E, UnsupportedTopLevelStatement>) {
          return fmt::format("UnsupportedTopLevelStatement {{ path: {}, statement_ordinal: {}, kind: {} }}",
                             debug_quoted(e.path.as_str()), e.statement_ordinal, debug_quoted(e.kind));
        } else {
          return fmt::format("MissingDefinitionKey {{ path: {}, statement_ordinal: {} }}", debug_quoted(e.path.as_str()),
                             e.statement_ordinal);
        }
      },
      error);
}

std::expected<DefinitionModule, DefinitionModuleError> load_definition_module(std::vector<DefinitionModuleInput> inputs,
                                                                              const content::DefinitionModulePolicy& policy) {
  const auto fail = [](auto variant) { return std::unexpected(DefinitionModuleError{std::move(variant)}); };

  // These checks run before the sort, so with several bad inputs the one reported is the first in
  // the caller's order.
  for (const DefinitionModuleInput& input : inputs) {
    if (input.path.as_str() != input.file.relative_path) {
      return fail(InputPathMismatch{input.path, input.file.relative_path});
    }
    if (!lies_below(input.path.as_str(), policy.namespace_prefix)) {
      return fail(OutsideReplacementPrefix{input.path, std::string(policy.namespace_prefix)});
    }
  }

  std::ranges::stable_sort(inputs, [](const DefinitionModuleInput& a, const DefinitionModuleInput& b) {
    if (a.position != b.position) return a.position < b.position;
    return a.path < b.path;
  });
  {
    // The set holds views into the paths of the inputs, which stay in place while it lives.
    // Position plays no part: the same path from two contributors is a duplicate too, so the
    // caller must pass one file per path.
    std::set<std::string_view> seen;
    for (const DefinitionModuleInput& input : inputs) {
      if (!seen.insert(input.path.as_str()).second) return fail(DuplicateInputPath{input.path});
    }
  }

  const bool later_wins = policy.duplicate_definitions == content::DuplicateDefinitionsPolicy::LaterDefinitionWins;
  DefinitionModule module;
  module.output_path = std::string(policy.output_path);
  // Replaced definitions leave an empty slot behind; the live slot of each key is indexed so
  // that a replacement costs no search.
  std::vector<std::optional<parser::AstStatement>> slots;
  std::unordered_map<std::string, std::size_t> live_slot;

  for (DefinitionModuleInput& input : inputs) {
    // Only unrepaired issues stop the load; a file whose issues were all repaired is read like any
    // other.
    const auto unrepaired = std::ranges::count_if(input.file.parse_issues, [](const auto& i) { return i.is_unrepaired(); });
    if (unrepaired > 0) return fail(ParseIssues{input.path, static_cast<std::uint64_t>(unrepaired)});

    std::uint64_t ordinal = 0;
    for (parser::AstStatement& statement : input.file.ast.statements) {
      // The ordinal advances before comments are skipped: in a file with a comment and then an
      // assignment, the assignment has ordinal 1.
      const std::uint64_t this_ordinal = ordinal++;
      if (statement.is_comment()) continue;
      if (statement.is_item()) return fail(UnsupportedTopLevelStatement{input.path, this_ordinal, "Item"});
      if (util::trim_unicode_white_space(statement.key()).empty()) return fail(MissingDefinitionKey{input.path, this_ordinal});

      // The site and the key are copied out here because the statement itself is moved into its
      // slot below.
      DefinitionSite site{std::string(input.path.as_str()), this_ordinal, statement.span()};
      const std::string key(statement.key());
      if (later_wins) {
        if (const auto it = live_slot.find(key); it != live_slot.end()) {
          slots[it->second].reset();
          // The site map still holds the earlier definition at this point, as it is overwritten
          // only at the end of the step. The lookup cannot fail, since a key enters both maps in
          // the same pass. A key defined three times leaves two records: first to second, then
          // second to third.
          module.replaced.push_back(ReplacedDefinition{key, module.sites.at(key), site});
        }
        // The size before the append is the index the new statement gets. For the keys a, b, a the
        // slots are 0, 1 and 2; slot 0 is emptied and the result is b, a, so a replacement takes
        // its own later place, not the old one.
        live_slot[key] = slots.size();
      }
      slots.emplace_back(std::move(statement));
      // Sites are updated under either policy. When duplicates are kept, every definition stays in
      // the list, but the site map names only the last one.
      module.sites.insert_or_assign(key, std::move(site));
    }
  }

  module.definitions.reserve(slots.size());
  for (auto& slot : slots) {
    if (slot) module.definitions.push_back(std::move(*slot));
  }
  return module;
}

}  // namespace kelm::game::eu4::script::definition_module
