/*
 * Turns the culture plan and the project file's reviewed decisions into a list of prepared
 * transformations: the main one first, then a withheld one for each rename still undecided. The
 * plan is made, parameter questions are asked if a handler is given, and the plan is made again
 * when there are new answers. After that the plan is taken apart: its members are moved into the
 * main transformation one after another, so whatever reads a member has to run before the step
 * that moves it away.
 */
#include "kelm/merge/transform/culture/adapt/prepare_culture_adaptation.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>

#include "kelm/merge/transform/culture/adapt/culture_adaptations.h"
#include "kelm/merge/transform/culture/adapt/culture_plan.h"
#include "kelm/merge/transform/culture/adapt/culture_validation_error.h"
#include "kelm/merge/transform/culture/adapt/parameter_questions.h"
#include "kelm/platform/hash/blake3.h"
#include "kelm/util/assert.h"

namespace kelm::merge::transform::culture::adapt {
namespace {

using project::cultures::CultureConfig;

constexpr std::string_view kNoAnalysedBase = "reviewed culture mappings require an analyzed vanilla ancestor";
constexpr std::string_view kUnverifiedMappings =
    "cannot verify reviewed culture mappings against the analyzed vanilla and contributor culture views";

// The digest of the mapping the plan applies and of the reviewed decisions; empty when there
// is nothing reviewed and nothing to apply.
std::string decisions_identity(const CultureConfig& config, const game::eu4::cultures::CultureMapping& mapping) {
  // Parameter decisions alone give no identity, because with an empty mapping none of them can
  // rename a value.
  if (config.renames.empty() && config.repairs.empty() && mapping.empty()) return {};
  std::string text;
  try {
    // The mapping comes first and the config's identity second. Changing this order or adding an
    // element changes the digest even for decisions that stayed the same. Serializing throws on
    // text that is not valid UTF-8, which the handler below treats as a broken assumption.
    nlohmann::json decisions = nlohmann::json::array({nlohmann::json(mapping), config.identity()});
    text = decisions.dump();
  } catch (const nlohmann::json::exception&) {
    KELM_ASSERT(false, "culture decisions serialize");
  }
  return platform::hash::blake3_hex(text);
}

// The lines about applied inputs come first, followed by the renames, parameters, identity,
// mapping and group moves. The config passed in already holds the answers given during this run,
// so they are listed with the ones read from the project file.
std::vector<std::string> adaptation_notes(const CultureConfig& config, const CulturePlan& plan,
                                          std::vector<std::string> applied) {
  std::vector<std::string> notes = std::move(applied);
  for (const auto& rename : config.renames)
    notes.push_back(fmt::format("reviewed culture mapping: {} -> {} from {}:{} SHA256 {}", rename.from, rename.to,
                                rename.mod, rename.file, rename.sha256));
  for (const auto& decision : config.parameters)
    notes.push_back(fmt::format("reviewed culture parameter: `{} = {}` of `{}` in {}:{} {}", decision.parameter,
                                decision.value, decision.callee, decision.mod, decision.file,
                                decision.follow_rename ? "follows the rename" : "keeps its value"));
  // Parameter decisions are enough for this line, unlike in decisions_identity, so it can appear
  // while the transformation's own identity is empty.
  if (!config.renames.empty() || !config.repairs.empty() || !config.parameters.empty())
    notes.push_back(fmt::format("culture decisions identity: {}", config.identity()));
  if (!plan.mapping.empty()) {
    std::vector<std::string> entries;
    for (const auto& [source, target] : plan.mapping) entries.push_back(fmt::format("{} -> {}", source, target));
    notes.push_back(fmt::format("culture identity adaptation: {}", fmt::join(entries, ", ")));
  }
  notes.insert(notes.end(), plan.group_move_notes.begin(), plan.group_move_notes.end());
  return notes;
}

// The reviewed files (repairs first, then renames) are affected too.
void add_reviewed_files(const CultureConfig& config, std::set<model::game_path::GamePathBuf>& paths) {
  const auto add = [&](const std::string& file) {
    // A name that does not parse as a game path is skipped without an error, and the set holds a
    // file once even if several entries name it.
    if (auto path = model::game_path::GamePathBuf::parse(file)) paths.insert(std::move(*path));
  };
  for (const auto& repair : config.repairs) add(repair.file);
  for (const auto& rename : config.renames) add(rename.file);
}

// Each decision the adaptation waits on, as a transformation of its own that is withheld: it
// claims only the files that name its culture, so the playset's versions of those stand in the
// output until the user decides, each naming what it waits on, and the rest goes ahead.
std::vector<PreparedTransformation> undecided_renames(const CulturePlan& plan) {
  std::vector<PreparedTransformation> list;
  for (std::size_t i = 0; i < plan.undecided.size(); ++i) {
    const auto& one = plan.undecided[i];
    PreparedTransformation undecided;
    undecided.name = "eu4.culture.undecided";
    undecided.review.push_back(correspondence::describe_undecided_rename(one, plan.undecided));
    // Entries are paired with undecided renames by index. The list may be shorter, and an empty
    // text means that no entry could be suggested, so neither case adds a note.
    if (i < plan.undecided_entries.size() && !plan.undecided_entries[i].empty())
      undecided.notes.push_back(plan.undecided_entries[i]);
    // The identity is the digest of the description pushed above, so that push has to come first:
    // the list would otherwise be empty here.
    undecided.identity = platform::hash::blake3_hex(undecided.review.front());
    if (const auto paths = plan.undecided_paths.find(one.culture); paths != plan.undecided_paths.end())
      undecided.claimed_sources = paths->second;
    list.push_back(std::move(undecided));
  }
  return list;
}

}  // namespace

PreparedList prepare_culture_adaptation(const kelm::input::resolve::InputInventory& inputs,
                                        const TransformArguments& arguments, input::ReviewedInputReport reviewed) {
  // This is a copy because answers are appended to it below. The planning lambda captures it by
  // reference, which is how the second plan sees them.
  CultureConfig config = arguments.project.cultures;
  if (!config.renames.empty() && !inputs.base_snapshot) return std::unexpected(culture_validation_error(kNoAnalysedBase));
  const auto planned = [&] {
    return plan_culture_adaptation(inputs, {arguments.module_views, arguments.include_base, arguments.indent,
                                            config.renames, arguments.no_user_filters, config.parameters});
  };
  auto plan = planned();
  if (!plan) return std::unexpected(std::move(plan.error()));
  // The answers given now are saved for later merges and taken by this one: the plan is made
  // again with them.
  if (arguments.questions && !plan->parameter_questions.empty()) {
    auto answered = ask_parameter_questions(plan->parameter_questions, plan->mapping, *arguments.questions);
    if (!answered) return std::unexpected(std::move(answered.error()));
    // When all questions were deferred the first plan still holds and is not made again. Questions
    // that remain in a second plan are not asked in this run.
    if (!answered->empty()) {
      std::ranges::move(*answered, std::back_inserter(config.parameters));
      plan = planned();
      if (!plan) return std::unexpected(std::move(plan.error()));
    }
  }
  // A plan without a correspondence is accepted if it has notes, since these say why and end up in
  // the review list. Without either, the reviewed renames would go unchecked, so preparation
  // fails.
  if (!config.renames.empty() && !plan->correspondence && plan->notes.empty())
    return std::unexpected(culture_validation_error(kUnverifiedMappings));

  PreparedTransformation prepared;
  prepared.name = "eu4.culture";
  // The identity and the notes read the plan's mapping and must be built before the mapping is
  // moved into the validation below.
  prepared.identity = decisions_identity(config, plan->mapping);
  prepared.notes = adaptation_notes(config, *plan, std::move(reviewed.lines));
  prepared.review = std::move(plan->notes);
  prepared.documents = std::move(plan->documents);
  prepared.claimed_sources = std::move(plan->paths);
  if (!config.renames.empty() || !config.repairs.empty()) add_reviewed_files(config, prepared.claimed_sources);
  if (plan->correspondence)
    for (const auto& [from, to] : plan->mapping) {
      // This lookup needs the correspondence in place, so the loop runs before it is moved out. A
      // rename with no recorded mod gets an empty mod name.
      const auto mod = plan->correspondence->rename_mods.find(from);
      prepared.renames.push_back({"cultures", from, to, mod == plan->correspondence->rename_mods.end() ? std::string()
                                                                                                       : mod->second});
    }
  if (plan->correspondence)
    prepared.entity_transform = std::make_shared<const correspondence::CultureCorrespondence>(std::move(*plan->correspondence));
  prepared.validation = std::make_shared<const CultureAdaptations>(std::move(plan->mapping));
  prepared.source_bindings = std::move(reviewed.bindings);
  // This reads the plan's undecided members, which none of the moves above has touched.
  std::vector<PreparedTransformation> undecided = undecided_renames(*plan);
  std::vector<PreparedTransformation> prepared_list;
  prepared_list.push_back(std::move(prepared));
  std::ranges::move(undecided, std::back_inserter(prepared_list));
  return prepared_list;
}

}  // namespace kelm::merge::transform::culture::adapt
