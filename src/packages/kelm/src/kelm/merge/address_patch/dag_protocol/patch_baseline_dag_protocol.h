#pragma once
// The address-patch merge's walk over the mods that ship one file, in dependency order: each
// mod's version becomes patches against the state it builds on, parents that share an ancestor
// are joined by the sibling patch merge, and patches whose effect does not yet show against the
// base game travel on as pending. Besides the states, the protocol collects for the whole walk
// every mod's patches, every resolution, the handler's decisions and the merge counters.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kelm/game/eu4/content/merge_policies.h"
#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/merge/address_patch/patch/clausewitz_patch.h"
#include "kelm/merge/address_patch/patch_merge/address_resolution.h"
#include "kelm/merge/address_patch/patch_merge/sibling_merge_outcome.h"
#include "kelm/merge/address_patch/patch_merge/sibling_patch_set.h"
#include "kelm/merge/planning/dag_pipeline/dag_pipeline.h"
#include "kelm/merge/resolution/conflict_handler.h"

namespace kelm::merge::address_patch::dag_protocol {

using game::eu4::script::ParsedScriptFile;
using patch::AstStatement;
using patch::ClausewitzPatch;
using patch_merge::AddressResolution;

struct PatchBaselineDagState {
  std::vector<AstStatement> statements;   // the file after this node
  std::vector<ClausewitzPatch> patches;   // accepted, but not visible against the base game
  std::vector<AddressResolution> outcomes;  // open conflicts, each once
  friend bool operator==(const PatchBaselineDagState&, const PatchBaselineDagState&) = default;
};

struct PatchBaselineDagInputs {
  game::eu4::content::MergeKeySource merge_key_source;
  std::string diff_key_material;
  std::string base_key_material;
  std::string unit_path;
  std::unordered_map<std::string, std::uint64_t> precedence;  // node id to position
  std::vector<AstStatement> base_statements;
  game::eu4::content::MergePolicies policies;
  resolution::conflict_handler::ConflictHandler* conflict_handler = nullptr;
  const ParsedScriptFile* running_base_template = nullptr;
  std::map<std::string, std::string, std::less<>> content_hashes;  // node id to content hash
  std::optional<std::filesystem::path> diff_cache;
  std::optional<std::filesystem::path> dag_base_cache;
};

struct PatchBaselineDagAccumulators {
  std::vector<patch_merge::SiblingPatchSet> node_patch_sets;  // one per node, in call order
  std::vector<AddressResolution> resolved;
  std::vector<AddressResolution> unresolved;  // filled by the caller after the walk
  std::vector<resolution::conflict_view::RuleDecision> decision_records;
  std::map<std::string, patch_merge::FileDecision> file_decisions;
  std::set<std::string> kept_files;
  patch_merge::SiblingMergeStats stats;
  std::vector<AddressResolution> outcomes;  // every outcome met, each once
};

class PatchBaselineDagProtocol final : public planning::dag_pipeline::DagProtocol<PatchBaselineDagState> {
 public:
  explicit PatchBaselineDagProtocol(PatchBaselineDagInputs inputs) : inputs_(std::move(inputs)) {}

  // Never fails; cache trouble only costs the computation.
  std::expected<PatchBaselineDagState, std::string> effective_node(
      planning::dag_pipeline::EffectiveNodeInput<PatchBaselineDagState> input) const override;
  // Fails only when the sibling merge does (the handler aborted); nothing is accumulated then.
  std::expected<PatchBaselineDagState, std::string> join(
      planning::dag_pipeline::DagJoinInput<PatchBaselineDagState> input) const override;

  const PatchBaselineDagInputs& inputs() const { return inputs_; }
  PatchBaselineDagAccumulators& accumulators() { return accumulators_; }
  const PatchBaselineDagAccumulators& accumulators() const { return accumulators_; }

  // `statements` with `patches` applied, through the merge-base cache when it is on and a
  // digest was taken.
  std::vector<AstStatement> cached_dag_base(std::span<const AstStatement> statements,
                                            std::span<const ClausewitzPatch> patches,
                                            const std::optional<std::string>& digest) const;

 private:
  std::vector<ClausewitzPatch> node_patches(const std::string& node, std::span<const AstStatement> baseline,
                                            std::span<const AstStatement> mod) const;

  PatchBaselineDagInputs inputs_;
  // The pipeline hands the protocol out read-only; what the walk collects is the protocol's own
  // record, not part of any state, so it grows behind the const interface.
  mutable PatchBaselineDagAccumulators accumulators_;
};

// A parsed file around `statements` as the diff's baseline: the template's kind and module
// name when there is one, else "other" and "running_base".
ParsedScriptFile build_running_base(std::string_view unit_path, const ParsedScriptFile* template_file,
                                    std::vector<AstStatement> statements);

// What B changed against A (D), extended by the pending patches that survive (K): a patch of
// P1 stays when neither D nor P2 acts on its place, one of P2 when D does not.
struct CarriedPatches {
  std::vector<ClausewitzPatch> difference;  // D+
  std::vector<ClausewitzPatch> kept;        // K
};
CarriedPatches carry_forward_patches(std::span<const AstStatement> a, std::span<const AstStatement> b,
                                     std::span<const ClausewitzPatch> p1, std::span<const ClausewitzPatch> p2,
                                     const game::eu4::content::MergeKeySource& merge_key_source,
                                     const game::eu4::content::MergeKeySource& nested_merge_key_source);

// The digests that key the caches: of a statement list, and of a statement list with a patch
// list, each list as its count and its elements in the binary record encoding.
std::string statement_list_digest(std::span<const AstStatement> statements);
std::string dag_base_digest(std::span<const AstStatement> statements, std::span<const ClausewitzPatch> patches);

}  // namespace kelm::merge::address_patch::dag_protocol
