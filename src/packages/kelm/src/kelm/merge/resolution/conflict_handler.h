#pragma once
// Conflict handlers: what answers a merge conflict that the kernels left open. Every structured
// merge asks a `RuleConflictHandler` first (the project file's rules, then priority boosts,
// then dependency order); what it defers can be put to the run's interactive handler by
// `resolve_with_handler`.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kelm/playset/dependency/mod_dag.h"
#include "kelm/merge/resolution/conflict_view.h"
#include "kelm/merge/resolution/terminal_text.h"
#include "kelm/project/applied_dep_override.h"
#include "kelm/project/resolution/resolution_map.h"

namespace kelm::merge::resolution::conflict_handler {

using conflict_view::ConflictMetadataView;
using conflict_view::ConflictResolution;
using conflict_view::ConflictView;
using conflict_view::DefinitionChoice;
using conflict_view::HandlerDecision;

class ConflictHandler {
 public:
  virtual ~ConflictHandler() = default;
  virtual ConflictResolution on_conflict(const ConflictView& view) = 0;
  // 2 for the interactive handlers, 1 for the rule handler.
  virtual std::uint32_t capability() const = 0;
  // Nothing when the full view is needed. Only the rule handler answers from metadata; for the
  // others a call is a programming error.
  virtual std::optional<ConflictResolution> on_conflict_metadata(const ConflictMetadataView& view);
  // The question's place in the unit's questions (index from 1), for display.
  virtual void set_position(std::size_t index, std::size_t total);
  // How many of the unit's questions were deferred before this one, for display.
  virtual void set_deferred_count(std::size_t count);
  // Before a unit's questions: how many questions the units analysed after it hold, and whether
  // every unit has been analysed, for a count across the run.
  virtual void set_questions_ahead(std::size_t later, bool complete);
};

// For a unit that merges many files into one output: each definition's key to the game paths
// of the files that hold it, in any contributor.
using DefinitionSourceFiles = std::map<std::string, std::vector<std::string>, std::less<>>;

// The project file's rules for one unit file. A rule may name the unit's output or, for a
// definition-module unit (given `definition_files`, borrowed), a file the conflicting
// definition is read from.
class LookupHandler {
 public:
  LookupHandler(std::string file, const project::ResolutionMap& resolutions,
                terminal_text::LineSink errors = terminal_text::stderr_lines(),
                const DefinitionSourceFiles* definition_files = nullptr)
      : file_(std::move(file)), resolutions_(&resolutions), errors_(std::move(errors)),
        definition_files_(definition_files) {}

  ConflictResolution on_conflict(const ConflictView& view);
  // Nothing when a named-handler rule applies: those need the full view.
  std::optional<ConflictResolution> on_conflict_metadata(const ConflictMetadataView& view);

  const std::string& file() const { return file_; }
  const terminal_text::LineSink& errors() const { return errors_; }

 private:
  ConflictResolution apply_rule(const project::ResolutionDecision& rule, const ConflictMetadataView& view) const;
  ConflictResolution without_rule(const ConflictMetadataView& view) const;
  std::optional<project::ResolutionDecision> rule_for(const ConflictMetadataView& view) const;

  std::string file_;
  const project::ResolutionMap* resolutions_;
  terminal_text::LineSink errors_;
  const DefinitionSourceFiles* definition_files_ = nullptr;
};

// The unit's file, then the files the conflict's definition (the first element of its
// address) is read from.
std::vector<std::string_view> conflict_paths(std::string_view unit_file, const DefinitionSourceFiles* definition_files,
                                             const std::vector<std::string>& address_path, std::string_view address_key);

// The unit file and, for each mod of the playset's graph, its dependencies less the ones the
// run's dependency overrides drop.
struct RuleScope {
  std::string file;
  std::unordered_map<std::string, std::vector<std::string>> dependencies;
};

RuleScope build_rule_scope(std::string file, const planning::dag::ModDag& graph,
                           std::span<const project::AppliedDepOverride> overrides);

class RuleConflictHandler final : public ConflictHandler {
 public:
  RuleConflictHandler(LookupHandler lookup, RuleScope scope, const std::map<std::string, std::int32_t, std::less<>>& boosts)
      : lookup_(std::move(lookup)), scope_(std::move(scope)), boosts_(&boosts) {}

  ConflictResolution on_conflict(const ConflictView& view) override;
  std::uint32_t capability() const override { return 1; }
  std::optional<ConflictResolution> on_conflict_metadata(const ConflictMetadataView& view) override;
  void set_position(std::size_t, std::size_t) override {}
  void set_deferred_count(std::size_t) override {}

 private:
  ConflictResolution after_rules(ConflictResolution answer, const ConflictMetadataView& view) const;
  ConflictResolution priority_boost(const ConflictMetadataView& view) const;
  ConflictResolution dep_implied(const ConflictMetadataView& view) const;

  LookupHandler lookup_;
  RuleScope scope_;
  const std::map<std::string, std::int32_t, std::less<>>* boosts_;
};

// Writes one answer into the project file, under `comment` (a line naming the file, the place
// and the choice); an error text for the user on failure.
using PersistFn = std::function<std::expected<void, std::string>(
    const std::filesystem::path& project_file, std::string_view file, std::string_view conflict_id,
    const ConflictResolution& answer, std::string_view comment)>;

// Writes a whole-definition answer into the project file; an error text for the user on failure.
using PersistChoiceFn = std::function<std::expected<void, std::string>(
    const std::filesystem::path& project_file, std::string_view file, const DefinitionChoice& choice,
    std::string_view comment)>;

// The question about the whole definition that `inside` (the views of one definition) lie in:
// each mod's version of it. Nothing when the unit cannot offer the mods' versions.
using DefinitionQuestion = std::function<std::optional<ConflictView>(std::span<const ConflictView> inside)>;

struct HandlerPassResult {
  std::vector<HandlerDecision> decisions;
  std::vector<DefinitionChoice> choices;
  // The definitions the user chose to merge inside: their later conflicts are asked one by one.
  std::vector<std::vector<std::string>> merged_inside;
  std::size_t deferred_questions = 0;
  bool aborted = false;
};

// Puts each question (`questions::group_questions`) to the handler in order; the answer settles
// every view of the question, and each answer is persisted as it comes, as one entry. With
// `whole`, the views of one definition are asked as one question about the whole definition;
// "merge inside" asks each place inside it once instead, the outermost first, and is not offered
// for a definition contested at its own place. An abort, or an answer that cannot be persisted,
// ends the pass.
HandlerPassResult resolve_with_handler(std::string_view file, std::span<const ConflictView> views,
                                       ConflictHandler& handler, const std::filesystem::path& project_file,
                                       const terminal_text::LineSink& errors = terminal_text::stderr_lines(),
                                       const PersistFn& persist = {}, const DefinitionQuestion& whole = {},
                                       const PersistChoiceFn& persist_choice = {});

// "# FILES: PLACE -> CHOICE": what a persisted answer decides, in a modder's words.
std::string answer_comment(const ConflictView& view, const ConflictResolution& answer);

}  // namespace kelm::merge::resolution::conflict_handler
