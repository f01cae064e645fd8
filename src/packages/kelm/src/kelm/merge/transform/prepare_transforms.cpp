/*
 * Builds the ordered set of transformations for a run and puts their document changes into the
 * input inventory along the way. prepare_transforms collects the reviewed inputs, applies them
 * together, then lets one adapter after another prepare and hands each result to
 * register_transform. Later adapters therefore work on documents that earlier ones installed, and
 * a result derived from a document replaced in the meantime is rejected. Syntax repairs are
 * registered last, although their edits are in the inventory before the first adapter prepares.
 */
#include "kelm/merge/transform/prepare_transforms.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>

#include "kelm/merge/timing/timed_stage.h"
#include "kelm/merge/transform/syntax_repairs.h"
#include "kelm/util/assert.h"

namespace kelm::merge::transform {
namespace {

using error::MergeError;
using error::MergeErrorSubject;
using kelm::input::resolve::InputInventory;

constexpr std::string_view kNotDerivedFromCurrent =
    "semantic transformation was not derived from the current frozen document; recompute after the preceding "
    "transformation";

// `document.parent` must still be set, which holds until install_derived_documents resets it.
MergeError at_parent(const DerivedDocument& document, std::string message) {
  return MergeError::validation(MergeErrorSubject::game(document.parent->relative_path), std::move(message));
}

// Two entity transforms may not claim one path of the inputs.
std::expected<void, MergeError> check_exclusive_claims(const PreparedTransforms& set, const InputInventory& inputs,
                                                       const EntityTransform& claiming) {
  // The claiming transform is not in the set yet, so it is not compared with itself. Scopes that
  // overlap only on paths absent from the inputs are no conflict here.
  for (const auto& [text, contributors] : inputs.documents) {
    const auto path = model::game_path::GamePath::parse(text);
    if (!path || !claiming.applies_to(*path)) continue;
    for (const auto& registered : set.transforms) {
      if (registered.entity_transform && registered.entity_transform->applies_to(*path))
        return std::unexpected(MergeError::validation(MergeErrorSubject::game(text),
                                                      "multiple entity transformations claim the same content-family scope"));
    }
  }
  return {};
}

// Every document must replace what the store holds now, each parent once.
std::expected<void, MergeError> check_derived_documents(const InputInventory& inputs,
                                                        const std::vector<DerivedDocument>& documents) {
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const auto& parent = *documents[i].parent;
    // There are three outcomes: nothing held, a held error, which is passed on, or a held
    // document, which must be the parent itself.
    const auto held = inputs.semantic_snapshot_inputs.cached_ast(parent.mod_id, parent.relative_path);
    if (held && !*held) return std::unexpected(at_parent(documents[i], held->error()));
    // Nothing is installed during this check, so a second document with the same parent would
    // still match the store. Only this search finds it.
    const bool repeated = std::any_of(documents.begin(), documents.begin() + static_cast<std::ptrdiff_t>(i),
                                      [&](const DerivedDocument& earlier) {
                                        return earlier.parent->mod_id == parent.mod_id &&
                                               earlier.parent->relative_path == parent.relative_path;
                                      });
    if (repeated || !held || held->value() != documents[i].parent)
      return std::unexpected(at_parent(documents[i], std::string(kNotDerivedFromCurrent)));
  }
  return {};
}

// Call this only after check_derived_documents has succeeded for the same documents. The list ends
// up empty, so the registered transform no longer carries them.
void install_derived_documents(InputInventory& inputs, std::vector<DerivedDocument>& documents) {
  for (auto& document : documents) {
    document.parent.reset();
    std::string source = document.file.source;
    inputs.semantic_snapshot_inputs.insert_override(std::move(document.file), std::move(source), std::move(document.text));
  }
  documents.clear();
}

std::string prepare_stage_label(const FamilyAdapter& entry) {
  return fmt::format("prepare_transform ContentFamilyId(\"{}\")", entry.family->id.as_str());
}

}  // namespace

// The transform joins the set only after its checks have passed. Its bindings go in first and stay
// there when a later check fails, so the set must not be used after an error; prepare_transforms
// returns at once in that case.
std::expected<void, MergeError> register_transform(PreparedTransforms& set, InputInventory& inputs,
                                                   PreparedTransformation transform) {
  if (auto bound = input::bind_reviewed_sources(set.source_bindings, transform.source_bindings); !bound)
    return std::unexpected(std::move(bound.error()));
  if (transform.entity_transform) {
    if (auto exclusive = check_exclusive_claims(set, inputs, *transform.entity_transform); !exclusive)
      return std::unexpected(std::move(exclusive.error()));
  }
  if (transform.review.empty()) {
    if (auto derived = check_derived_documents(inputs, transform.documents); !derived)
      return std::unexpected(std::move(derived.error()));
    install_derived_documents(inputs, transform.documents);
  } else {
    // While `review` has entries, the documents are dropped and the inventory keeps its current
    // ones, yet the transform is still recorded.
    transform.documents.clear();
  }
  set.transforms.push_back(std::move(transform));
  return {};
}

std::expected<PreparedTransforms, MergeError> prepare_transforms(std::span<const FamilyAdapter> adapters,
                                                                 InputInventory& inputs,
                                                                 const TransformArguments& arguments) {
  std::vector<input::ReviewedInputs> reviewed;
  reviewed.reserve(adapters.size() + 1);
  for (const auto& entry : adapters) {
    auto declared = entry.adapter->reviewed_inputs(arguments.project);
    if (!declared) return std::unexpected(std::move(declared.error()));
    reviewed.push_back(std::move(*declared));
  }
  // The syntax input goes last so that the adapters' reports keep the adapters' own indexes. With
  // three adapters, their reports are 0 to 2 and the syntax report is 3, taken from the back
  // below.
  reviewed.push_back(input::syntax_repair_inputs(arguments.project.repairs));
  auto applied = input::apply_reviewed_inputs(inputs, reviewed);
  if (!applied) return std::unexpected(std::move(applied.error()));
  KELM_ASSERT(!applied->empty(), "one reviewed input per policy");
  input::ReviewedInputReport syntax = std::move(applied->back());
  applied->pop_back();

  PreparedTransforms set;
  for (std::size_t i = 0; i < adapters.size(); ++i) {
    const FamilyAdapter& entry = adapters[i];
    auto prepared = timing::timed_stage(prepare_stage_label(entry), [&] {
      return entry.adapter->prepare(inputs, arguments, std::move((*applied)[i]));
    });
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    // Registration happens inside the adapter loop because it changes `inputs` for the next
    // adapter. Two transforms from one adapter cannot both replace the same parent, since the
    // first one's installation makes the second one's parent outdated.
    for (auto& transform : *prepared) {
      if (auto registered = register_transform(set, inputs, std::move(transform)); !registered)
        return std::unexpected(std::move(registered.error()));
    }
  }
  // An empty result means there is nothing to register for syntax repairs.
  if (auto repairs = syntax_repairs_transformation(arguments.project.repairs, std::move(syntax))) {
    if (auto registered = register_transform(set, inputs, std::move(*repairs)); !registered)
      return std::unexpected(std::move(registered.error()));
  }
  return set;
}

std::expected<PreparedTransforms, MergeError> prepare_transforms(InputInventory& inputs,
                                                                 const TransformArguments& arguments) {
  return prepare_transforms(eu4_transform_adapters(), inputs, arguments);
}

}  // namespace kelm::merge::transform
