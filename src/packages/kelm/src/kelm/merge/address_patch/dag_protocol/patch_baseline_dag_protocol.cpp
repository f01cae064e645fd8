/*
 * Carries script statements, pending patches and open conflicts through a mod dependency graph.
 * effective_node diffs one mod against its baseline and applies the result; join restates each
 * parent as patches against their shared base, merges those as siblings and applies what was
 * resolved. Both rely on carry_forward_patches to decide which patches stay pending, and on
 * cached_dag_base to apply patches with or without a cache. Pending patches are changes that a
 * plain diff of the statements does not show. Along the way both methods add to the accumulators,
 * which the caller reads after the walk.
 */
#include "kelm/merge/address_patch/dag_protocol/patch_baseline_dag_protocol.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include "kelm/game/eu4/base/version/analysis_rules_version.h"
#include "kelm/game/eu4/script/parse_cache/entry.h"
#include "kelm/logging/log.h"
#include "kelm/merge/address_patch/cache/caches.h"
#include "kelm/merge/address_patch/dag_protocol/extend_unique.h"
#include "kelm/merge/address_patch/dag_protocol/touch_keys.h"
#include "kelm/merge/address_patch/patch/list_item_diff.h"
#include "kelm/merge/address_patch/patch/patch_codec.h"
#include "kelm/merge/address_patch/patch/patch_compute.h"
#include "kelm/merge/address_patch/patch/target_position.h"
#include "kelm/merge/address_patch/patch_apply.h"
#include "kelm/merge/address_patch/patch_merge/block_merge.h"
#include "kelm/merge/address_patch/patch_merge/sibling_merge.h"
#include "kelm/game/eu4/script/canonical_encoding.h"
#include "kelm/platform/cache_store/codec.h"

namespace kelm::merge::address_patch::dag_protocol {
namespace {

namespace cs = platform::cache_store;
namespace ks = game::eu4::content::key_source;
using planning::dag_pipeline::DagJoinInput;
using planning::dag_pipeline::EffectiveNodeInput;

constexpr std::string_view kProtocolLogTarget = "kelm::merge::address_patch::dag_protocol";
constexpr std::string_view kCacheProgramVersion = game::eu4::base::version::kProgramVersion;
constexpr std::string_view kListItemPrefix = "__list_item__::";

std::vector<AstStatement> copy_statements(std::span<const AstStatement> statements) {
  return {statements.begin(), statements.end()};
}

template <typename Out>
void write_statement_list(Out& out, std::span<const AstStatement> statements) {
  // The count comes first, so that a list followed by another in the same encoding has a clear
  // end.
  out.count(statements.size());
  for (const AstStatement& statement : statements) game::eu4::script::parse_cache::write_statement(out, statement);
}

template <typename Out>
void write_patch_list(Out& out, std::span<const ClausewitzPatch> patches) {
  out.count(patches.size());
  for (const ClausewitzPatch& p : patches) patch::write_patch(out, p);
}

// A conflict on one list occurrence is settled by a change of its key: the address key is cut
// back to the list's key.
std::string_view settled_key(std::string_view key) {
  // "__list_item__::tags::x" becomes "tags". Without a second "::" the whole rest after the prefix
  // is returned, and a key without the prefix is returned unchanged.
  if (!key.starts_with(kListItemPrefix)) return key;
  key.remove_prefix(kListItemPrefix.size());
  return key.substr(0, key.find("::"));
}

// Only a conflict can be touched; other outcomes give false. Path and key must both match, so a
// change to the same key under another path leaves the conflict open.
bool touched_conflict(const AddressResolution& outcome, const std::set<patch::PatchAddress>& touched) {
  const auto* conflict = std::get_if<patch_merge::resolution::Conflict>(&outcome);
  if (!conflict) return false;
  return touched.contains(patch::PatchAddress{conflict->path, std::string(settled_key(conflict->key))});
}

void add_touch_keys(std::set<PatchTouchKey>& keys, std::span<const ClausewitzPatch> patches) {
  for (const ClausewitzPatch& p : patches)
    for (PatchTouchKey& key : patch_touch_keys(p)) keys.insert(std::move(key));
}

// True as soon as one of the patch's keys is in either set. A null second set means that only the
// first is consulted.
bool touches_any(const ClausewitzPatch& p, const std::set<PatchTouchKey>& a, const std::set<PatchTouchKey>* b) {
  for (const PatchTouchKey& key : patch_touch_keys(p))
    if (a.contains(key) || (b && b->contains(key))) return true;
  return false;
}

}  // namespace

// Identifies a node's baseline in the diff cache.
std::string statement_list_digest(std::span<const AstStatement> statements) {
  return blake3_hex(cs::encode_record([&](auto& out) { write_statement_list(out, statements); }));
}

// Covers the statements and the patches in their given order, as both determine what applying them
// yields.
std::string dag_base_digest(std::span<const AstStatement> statements, std::span<const ClausewitzPatch> patches) {
  return blake3_hex(cs::encode_record([&](auto& out) {
    write_statement_list(out, statements);
    write_patch_list(out, patches);
  }));
}

// Wraps bare statements as a parsed file under a reserved mod id. The template supplies only the
// family, kind and module name; its statements are not used. Without a template the module name is
// a fixed text and the other two keep their defaults.
ParsedScriptFile build_running_base(std::string_view unit_path, const ParsedScriptFile* template_file,
                                    std::vector<AstStatement> statements) {
  ParsedScriptFile file;
  file.mod_id = "__kelm_running_base__";
  file.relative_path = std::string(unit_path);
  file.ast.path = std::string(unit_path);
  file.ast.statements = std::move(statements);
  if (template_file) {
    file.content_family = template_file->content_family;
    file.file_kind = template_file->file_kind;
    file.module_name = template_file->module_name;
  } else {
    file.module_name = "running_base";
  }
  return file;
}

// The running bases of A and B would only wrap the statements the diff reads, so the diff runs
// on the statements themselves.
CarriedPatches carry_forward_patches(std::span<const AstStatement> a, std::span<const AstStatement> b,
                                     std::span<const ClausewitzPatch> p1, std::span<const ClausewitzPatch> p2,
                                     const game::eu4::content::MergeKeySource& merge_key_source,
                                     const game::eu4::content::MergeKeySource& nested_merge_key_source) {
  // Suppose the base has x = 1, a parent set x = 2 and this mod sets it back to 1. The diff from a
  // to b then shows nothing at x, yet the mod did decide it, so its patch from p2 is kept as the
  // record of that choice. The parent's patch in p1 is dropped, because a later patch touches the
  // same key.
  CarriedPatches carried;
  carried.difference = patch::compute_mod_patches(a, b, merge_key_source, nested_merge_key_source);
  // Collected before the kept patches are appended below, so these keys stand for the plain diff
  // alone.
  std::set<PatchTouchKey> difference_keys;
  add_touch_keys(difference_keys, carried.difference);
  std::set<PatchTouchKey> later_keys;
  add_touch_keys(later_keys, p2);

  std::vector<ClausewitzPatch> kept;
  // An earlier patch survives only if neither the later patches nor the diff touch its keys. A
  // later patch has to give way only to the diff, which already expresses its change.
  for (const ClausewitzPatch& p : p1)
    if (!touches_any(p, later_keys, &difference_keys)) kept.push_back(p);
  for (const ClausewitzPatch& q : p2)
    if (!touches_any(q, difference_keys, nullptr)) kept.push_back(q);
  extend_unique(carried.kept, kept);
  // The difference ends up as the diff plus the kept patches, so the kept list has to be complete
  // by now.
  extend_unique(carried.difference, carried.kept);
  return carried;
}

std::vector<AstStatement> PatchBaselineDagProtocol::cached_dag_base(std::span<const AstStatement> statements,
                                                                    std::span<const ClausewitzPatch> patches,
                                                                    const std::optional<std::string>& digest) const {
  const auto apply = [&] {
    return apply_patches_at_path(statements, patches, {}, inputs_.merge_key_source,
                                 inputs_.policies.nested_merge_key_source);
  };
  // Needs both an open cache and a digest; lacking either, the patches are applied directly.
  if (!inputs_.dag_base_cache || !digest) return apply();
  const auto& dir = *inputs_.dag_base_cache;
  if (auto hit = cache::read_dag_base(dir, *digest, inputs_.unit_path, kCacheProgramVersion, inputs_.base_key_material))
    return std::move(*hit);
  std::vector<AstStatement> applied = apply();
  // A failed write is logged and otherwise ignored, since the applied statements are already at
  // hand and the cache only saves work.
  if (auto written = cache::write_dag_base(dir, *digest, inputs_.unit_path, kCacheProgramVersion,
                                           inputs_.base_key_material, applied);
      !written) {
    logging::log_fields(logging::Level::Warn, kProtocolLogTarget,
                        {logging::field("path", inputs_.unit_path), logging::field("error", written.error().display())},
                        "failed to store DAG base cache entry");
  }
  return applied;
}

std::vector<ClausewitzPatch> PatchBaselineDagProtocol::node_patches(const std::string& node,
                                                                    std::span<const AstStatement> baseline,
                                                                    std::span<const AstStatement> mod) const {
  const auto& nested = inputs_.policies.nested_merge_key_source;
  const auto hash = inputs_.content_hashes.find(node);
  // The baseline digest costs a full encoding; only a cache lookup needs it.
  if (!inputs_.diff_cache || hash == inputs_.content_hashes.end())
    return patch::compute_mod_patches(baseline, mod, inputs_.merge_key_source, nested);

  const auto& dir = *inputs_.diff_cache;
  const std::string digest = statement_list_digest(baseline);
  if (auto hit = cache::read_mod_diff(dir, inputs_.unit_path, hash->second, digest, kCacheProgramVersion,
                                      inputs_.diff_key_material)) {
    // Cached patches are adjusted to the statements at hand before use. Root list items are
    // reconciled only for these two key sources, and the ordering comes last so that it sees the
    // reconciled list.
    std::vector<ClausewitzPatch> patches = std::move(*hit);
    if (std::holds_alternative<ks::AssignmentKey>(inputs_.merge_key_source) ||
        std::holds_alternative<ks::LeafPath>(inputs_.merge_key_source))
      patch::reconcile_root_list_items(baseline, mod, patches);
    patch::order_patches_by_target_position(patches, baseline, mod);
    return patches;
  }
  std::vector<ClausewitzPatch> patches = patch::compute_mod_patches(baseline, mod, inputs_.merge_key_source, nested);
  // As with the base cache, a failed write leaves a warning and the computed patches are still
  // returned.
  if (auto written = cache::write_mod_diff(dir, inputs_.unit_path, hash->second, digest, kCacheProgramVersion,
                                           inputs_.diff_key_material, patches);
      !written) {
    logging::log_fields(logging::Level::Warn, kProtocolLogTarget,
                        {logging::field("path", inputs_.unit_path), logging::field("error", written.error().display())},
                        "failed to store mod diff cache entry");
  }
  return patches;
}

std::expected<PatchBaselineDagState, std::string> PatchBaselineDagProtocol::effective_node(
    EffectiveNodeInput<PatchBaselineDagState> input) const {
  const PatchBaselineDagState& baseline = input.baseline;
  // Recorded before this node's own changes filter them. merge_patch_dag compares these with the
  // root's conflicts to find the ones a descendant settled, which would otherwise leave no trace.
  extend_unique(accumulators_.outcomes, baseline.outcomes);

  const ParsedScriptFile running_base =
      build_running_base(inputs_.unit_path, inputs_.running_base_template, copy_statements(baseline.statements));
  const auto& base_statements = running_base.ast.statements;
  std::vector<ClausewitzPatch> patches = node_patches(input.node, base_statements, input.contributor.ast.statements);

  // Gathers the addresses this mod changes itself. An inherited conflict at one of them is
  // dropped, as the mod's own change decides it; the others travel on to its descendants.
  std::set<patch::PatchAddress> touched;
  for (const ClausewitzPatch& p : patches)
    for (patch::PatchAddress& address : patch_merge::patch_touched_addresses(p)) touched.insert(std::move(address));
  std::vector<AddressResolution> outcomes;
  for (const AddressResolution& outcome : baseline.outcomes)
    if (!touched_conflict(outcome, touched)) outcomes.push_back(outcome);

  std::optional<std::string> digest;
  // The digest costs an encoding of all statements and patches, so it is computed only when the
  // cache is open.
  if (inputs_.dag_base_cache) digest = dag_base_digest(baseline.statements, patches);
  std::vector<AstStatement> statements = cached_dag_base(baseline.statements, patches, digest);
  // The diff here runs from the unit's base and not from this node's baseline. The baseline's
  // pending patches count as the earlier ones and the mod's own as the later ones. It has to run
  // before the patches are moved into the patch set below.
  CarriedPatches carried = carry_forward_patches(inputs_.base_statements, statements, baseline.patches, patches,
                                                 inputs_.merge_key_source, inputs_.policies.nested_merge_key_source);

  const auto position = inputs_.precedence.find(input.node);
  // A node without a known precedence gets the largest value, which places it after the others
  // wherever sets are ordered by ascending precedence.
  accumulators_.node_patch_sets.push_back(patch_merge::SiblingPatchSet{
      input.node,
      position == inputs_.precedence.end() ? std::numeric_limits<std::uint64_t>::max() : position->second,
      std::move(patches)});
  return PatchBaselineDagState{std::move(statements), std::move(carried.kept), std::move(outcomes)};
}

std::expected<PatchBaselineDagState, std::string> PatchBaselineDagProtocol::join(
    DagJoinInput<PatchBaselineDagState> input) const {
  const PatchBaselineDagState& shared = input.base;
  std::vector<AddressResolution> outcomes;
  std::vector<ClausewitzPatch> carried_pending;
  std::set<PatchTouchKey> changed;
  std::vector<patch_merge::SiblingPatchSet> sets;

  for (const auto& parent : input.revisions) {
    extend_unique(outcomes, parent.state.outcomes);
    // Patches already pending in the shared base are left out, so that they are not taken for this
    // parent's own change. They are handled once for the whole join further down.
    std::vector<ClausewitzPatch> own;
    for (const ClausewitzPatch& p : parent.state.patches)
      if (!contains_patch(shared.patches, p)) own.push_back(p);
    // The earlier list is empty because only this parent's own patches matter. The result is its
    // diff from the shared statements plus those own patches that the diff does not show.
    CarriedPatches carried = carry_forward_patches(shared.statements, parent.state.statements, {}, own,
                                                   inputs_.merge_key_source, inputs_.policies.nested_merge_key_source);
    extend_unique(carried_pending, carried.kept);
    // Has to precede the move on the next line. The keys include those of the kept patches, so a
    // parent's pending change counts as a change too.
    add_touch_keys(changed, carried.difference);
    sets.push_back(patch_merge::SiblingPatchSet{parent.node, parent.precedence, std::move(carried.difference)});
  }
  // Orders the parents by precedence and then by mod id, so the sibling merge does not depend on
  // the order in which the revisions arrive.
  std::ranges::stable_sort(sets, [](const auto& a, const auto& b) {
    return a.precedence != b.precedence ? a.precedence < b.precedence : a.mod_id < b.mod_id;
  });

  auto merged = patch_merge::merge_sibling_patches(std::move(sets), inputs_.policies,
                                                   patch_merge::HandlerContext{inputs_.conflict_handler, input.dag.path});
  if (!merged) return std::unexpected(merged.error().display());
  patch_merge::SiblingMergeOutcome& outcome = *merged;
  std::ranges::stable_sort(outcome.decision_records);

  // Conflicts left by this merge join those inherited from the parents; an equal one is held once.
  std::vector<AddressResolution> open(outcome.unresolved.begin(), outcome.unresolved.end());
  extend_unique(outcomes, open);

  // A pending patch of the shared base stays pending only if no parent changed any of its keys.
  std::vector<ClausewitzPatch> pending;
  for (const ClausewitzPatch& p : shared.patches)
    if (!touches_any(p, changed, nullptr)) pending.push_back(p);
  std::vector<ClausewitzPatch> applied;
  // Sorts the resolved patches into those to apply and those to keep pending; a resolution that
  // carries no patch is skipped.
  for (const AddressResolution& resolution : outcome.resolved) {
    const ClausewitzPatch* p = nullptr;
    if (const auto* r = std::get_if<patch_merge::resolution::Patch>(&resolution)) p = &r->patch;
    if (const auto* r = std::get_if<patch_merge::resolution::PolicyPatch>(&resolution)) p = &r->patch;
    if (!p) continue;
    // A winning patch equal to a carried one was absent from its parent's diff, so it stays
    // pending for later joins instead of being applied to the shared statements.
    if (contains_patch(carried_pending, *p))
      extend_unique(pending, std::span<const ClausewitzPatch>(p, 1));
    else
      applied.push_back(*p);
  }

  std::optional<std::string> digest;
  // Computed from the applied patches alone, since the pending ones do not affect the statements.
  if (inputs_.dag_base_cache) digest = dag_base_digest(shared.statements, applied);
  std::vector<AstStatement> statements = cached_dag_base(shared.statements, applied, digest);

  auto& acc = accumulators_;
  acc.resolved.insert(acc.resolved.end(), outcome.resolved.begin(), outcome.resolved.end());
  patch_merge::SiblingMergeStats::add(acc.stats, outcome.stats);
  acc.stats.handler_resolved += outcome.stats.handler_resolved;
  acc.decision_records.insert(acc.decision_records.end(), outcome.decision_records.begin(),
                              outcome.decision_records.end());
  // When an earlier join already decided on the same file, the later decision replaces it.
  for (auto& [file, decision] : outcome.file_decisions) acc.file_decisions.insert_or_assign(file, decision);
  acc.kept_files.insert(outcome.kept_files.begin(), outcome.kept_files.end());
  // The accumulator takes copies here, before the next line moves the conflicts into the state.
  extend_unique(acc.outcomes, outcomes);
  return PatchBaselineDagState{std::move(statements), std::move(pending), std::move(outcomes)};
}

}  // namespace kelm::merge::address_patch::dag_protocol
