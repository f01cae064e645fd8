/*
 * Builds the base document's catalogue, runs the dependency pipeline with a `CultureObservation`
 * over the mods' documents, and derives the module's correspondence from what that run recorded.
 * The document the pipeline returns is not used; the observations are the result.
 */
#include "kelm/merge/transform/culture/dag/culture_parent_view.h"

#include <string>
#include <utility>

#include "kelm/game/eu4/cultures/culture_fold.h"
#include "kelm/game/eu4/cultures/culture_index.h"
#include "kelm/merge/transform/culture/adapt/culture_document_view.h"
#include "kelm/merge/transform/culture/dag/correspondence_from_observations.h"

namespace kelm::merge::transform::culture::dag {
namespace {

namespace cultures = game::eu4::cultures;
using correspondence::BuiltCorrespondence;

BuiltCorrespondence unresolved_parent_view(std::string message) {
  return std::unexpected(correspondence::CultureFindings{{kUnresolvedParentView, std::move(message), std::nullopt}});
}

}  // namespace

std::optional<BuiltCorrespondence> culture_parent_view(const CultureParentViewInputs& inputs) {
  const auto path = model::game_path::GamePathBuf::parse(inputs.path);
  if (!path || !cultures::is_culture_document(*path)) return std::nullopt;

  CultureDocumentState parent;
  parent.relative_path = std::string(inputs.path);
  parent.ast.path = std::string(inputs.path);
  // With a null base the parent keeps an empty statement list, so the mods are compared with an
  // empty document.
  if (inputs.base != nullptr) {
    parent.ast.statements = inputs.base->ast.statements;
    (void)cultures::fold_culture_redefinitions(parent.ast);
  }
  auto parent_catalog = adapt::culture_document_view(parent);
  if (!parent_catalog) return unresolved_parent_view(std::move(parent_catalog.error()));

  // The object is const, yet the run fills its mutable observation list, which the last line
  // reads.
  const CultureObservation observation(std::move(*parent_catalog), inputs.merge_policies, inputs.reviewed);
  auto run = planning::dag_pipeline::run_dag_pipeline(inputs.dag, inputs.documents, parent, observation);
  if (!run) return unresolved_parent_view(std::move(run.error()));
  // Reads the catalogue back from the observation, because the local one was moved into it.
  return correspondence_from_observations(observation.parent_catalog(), observation.observations());
}

}  // namespace kelm::merge::transform::culture::dag
