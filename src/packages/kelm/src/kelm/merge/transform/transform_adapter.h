#pragma once
// How a content family takes part in a merge: it declares what the user reviewed for it, may
// give the tree merge an entity transform for a file or a dependency lineage, and prepares the
// transformations of the run from the analysed inputs.

#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kelm/game/eu4/content/merge_policies.h"
#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/input/resolve/input_inventory.h"
#include "kelm/merge/error/merge_error.h"
#include "kelm/merge/resolution/conflict_handler.h"
#include "kelm/merge/transform/entity_transform.h"
#include "kelm/merge/transform/input/reviewed_inputs.h"
#include "kelm/merge/transform/prepared_transformation.h"
#include "kelm/merge/analyze/definition_module_inputs.h"
#include "kelm/project/project.h"

namespace kelm::merge::planning::dag {
struct PathDag;
}

namespace kelm::merge::transform {

// Where a transformation's questions go in a merge that asks them: the run's interactive handler
// (the dialog or the prompt) and the project file its answers are saved in.
struct TransformQuestions {
  resolution::conflict_handler::ConflictHandler& handler;
  std::filesystem::path project_file;
};

// What the merge analysis hands to every adapter's preparation, unchanged.
struct TransformArguments {
  // What the definition-module loader takes, as the run body gives it.
  model::merge::ModuleViewOptions module_views;
  bool include_base = false;
  const project::Project& project;
  std::string indent;  // of the emitted statements
  // The user configuration names no extra ignore patterns: every file of the inputs was seen.
  bool no_user_filters = true;
  const TransformQuestions* questions = nullptr;  // none: nothing is asked, the review lists it
};

// The inputs of one game path's dependency-ordered merge, as the structured merge assembles them.
struct TransformLineage {
  std::string_view path;
  const planning::dag::PathDag& dag;
  const game::eu4::script::ParsedScriptFile* base = nullptr;  // none without a base-game file
  const std::unordered_map<std::string, game::eu4::script::ParsedScriptFile>& contributions;  // by mod id
  const game::eu4::content::MergePolicies& policies;
};

// None, a shared entity transform, or the text that ends the merge of the file or lineage.
using InferredTransform = std::expected<std::shared_ptr<const EntityTransform>, std::string>;
using PreparedList = std::expected<std::vector<PreparedTransformation>, error::MergeError>;

class TransformAdapter {
 public:
  virtual ~TransformAdapter() = default;

  // The adapter's reviewed inputs; by default none, under the empty policy name.
  virtual std::expected<input::ReviewedInputs, error::MergeError> reviewed_inputs(const project::Project& project) const;
  // By default the files of the family merge without a transform.
  virtual InferredTransform infer_entity_transform(const game::eu4::script::parser::AstFile& document,
                                                   std::span<const game::eu4::script::parser::AstFile* const> contributors) const;
  virtual InferredTransform infer_dag_transform(const TransformLineage& lineage) const;
  // The adapter's transformations, given its own applied reviewed inputs.
  virtual PreparedList prepare(const kelm::input::resolve::InputInventory& inputs, const TransformArguments& arguments,
                               input::ReviewedInputReport reviewed) const = 0;
};

}  // namespace kelm::merge::transform
