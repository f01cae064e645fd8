#pragma once
// The merge plan: for every output of a merge, what produces it (a file or a definition
// module), by which strategy, from which contributors, and which contributor wins outright.
// Written as ".kelm/kelm-merge-plan.json" of the merged mod.

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kelm/model/game_path/game_path.h"

namespace kelm::model::merge {

enum class MergePlanStrategy : std::uint8_t {
  CopyThrough,
  LastWriterOverlay,
  StructuralMerge,
  LocalisationMerge,
  ManualConflict,
  Generated,
};
inline constexpr std::size_t kMergePlanStrategyCount = 6;

// "copy_through", "last_writer_overlay", ...
std::string_view merge_plan_strategy_name(MergePlanStrategy strategy);

struct MergeUnitId {
  std::string family_id;
  std::string module_name;

  friend bool operator==(const MergeUnitId&, const MergeUnitId&) = default;
};

struct MergeModuleOutput {
  game_path::GamePathBuf output_path;
  std::string namespace_prefix;  // every component of output_path but the last
  std::optional<std::string> replace_prefix;

  // None for a bare file name: a module output always lies inside a namespace directory.
  static std::optional<MergeModuleOutput> create(game_path::GamePathBuf output_path,
                                                 std::optional<std::string> replace_prefix);

  friend bool operator==(const MergeModuleOutput&, const MergeModuleOutput&) = default;
};

struct MergeFileTarget {
  game_path::GamePathBuf path;

  friend bool operator==(const MergeFileTarget&, const MergeFileTarget&) = default;
};

struct MergeModuleTarget {
  MergeUnitId id;
  std::vector<game_path::GamePathBuf> input_paths;
  std::vector<MergeModuleOutput> outputs;  // at least one

  friend bool operator==(const MergeModuleTarget&, const MergeModuleTarget&) = default;
};

struct MergePlanTarget {
  std::variant<MergeFileTarget, MergeModuleTarget> value;

  // Every file the target writes: the file's path, or each module output in order. Readers
  // that visit every written file use this, not MergePlanEntry::output_path.
  std::vector<game_path::GamePath> output_paths() const;

  friend bool operator==(const MergePlanTarget&, const MergePlanTarget&) = default;
};

struct MergePlanContributor {
  std::string mod_id;
  std::string source_path;
  std::uint64_t precedence = 0;  // load-order rank; higher is loaded later and wins overlays
  bool is_base_game = false;

  friend bool operator==(const MergePlanContributor&, const MergePlanContributor&) = default;
};

struct MergePlanEntry {
  MergePlanTarget target;
  MergePlanStrategy strategy = MergePlanStrategy::CopyThrough;
  std::vector<MergePlanContributor> contributors;
  std::optional<MergePlanContributor> winner;
  std::vector<std::string> notes;

  // The primary output: the file target's path, or the first module output's.
  game_path::GamePath output_path() const;

  friend bool operator==(const MergePlanEntry&, const MergePlanEntry&) = default;
};

struct MergePlanStrategies {
  std::uint64_t total_paths = 0;
  std::array<std::uint64_t, kMergePlanStrategyCount> by_strategy{};  // indexed by MergePlanStrategy

  std::uint64_t count(MergePlanStrategy strategy) const { return by_strategy[static_cast<std::size_t>(strategy)]; }
  // The tally of finished entries: every strategy starts at 0.
  static MergePlanStrategies tally(const std::vector<MergePlanEntry>& entries);

  friend bool operator==(const MergePlanStrategies&, const MergePlanStrategies&) = default;
};

struct MergePlanResult {
  std::string game;          // "eu4"; empty when reading the playset failed
  std::string playset_name;
  std::string generated_at;  // milliseconds since the Unix epoch, decimal
  bool include_game_base = false;
  MergePlanStrategies strategies;
  std::vector<MergePlanEntry> paths;
  // Fatal planning problems, kept in memory only: a plan holding any is not executed.
  std::vector<std::string> messages;

  friend bool operator==(const MergePlanResult&, const MergePlanResult&) = default;
};

void push_plan_message(MergePlanResult& plan, std::string message);

void to_json(nlohmann::ordered_json& out, const MergeUnitId& id);
void to_json(nlohmann::ordered_json& out, const MergeModuleOutput& output);
void to_json(nlohmann::ordered_json& out, const MergePlanTarget& target);
void to_json(nlohmann::ordered_json& out, const MergePlanContributor& contributor);
void to_json(nlohmann::ordered_json& out, const MergePlanEntry& entry);
void to_json(nlohmann::ordered_json& out, const MergePlanStrategies& strategies);
// Everything but the in-memory messages.
void to_json(nlohmann::ordered_json& out, const MergePlanResult& plan);

// The plan file's text; fails with the JSON writer's error on text that is not valid UTF-8.
std::expected<std::string, std::string> merge_plan_json_text(const MergePlanResult& plan);

}  // namespace kelm::model::merge
