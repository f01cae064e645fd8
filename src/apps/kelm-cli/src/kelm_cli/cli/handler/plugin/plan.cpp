/*
 * Works out whether a playset's plug-ins can load on the installed game and prints the answer as
 * text or JSON. The target is settled first, because resolving and planning both need the game
 * version; the store and the selections are read next, and all three go into one plan. Failing to
 * gather an input ends in a command error, whereas problems within the plan are part of the output
 * and of the exit code.
 */
#include "kelm_cli/cli/handler/plugin/plan.h"

#include <fmt/format.h>

#include "kelm_cli/cli/handler/plugin/json_entries.h"
#include "kelm_cli/cli/handler/plugin/plugin_common.h"
#include "kelm/game/eu4/base/snapshot/game_root.h"
#include "kelm/input/config/game_root_search.h"
#include "kelm/plugin/deployment/resolve.h"

namespace kelm_cli::cli::handler::plugin {
namespace {

namespace planner = kelm::plugin::planner;
namespace snapshot = kelm::game::eu4::base::snapshot;

// Each step needs the one before it: the game directory, the version text found there, then the
// parsed version. The error tells which step failed. Only the version is read from the install;
// the other two parts of the target are fixed.
std::expected<planner::PlanTarget, CommandError> plan_target(const arg::PluginPlanArgs& args,
                                                             const dispatch::Config& config) {
  std::optional<std::filesystem::path> root = args.game_path;
  // A path from the command line wins and skips the search. It is not checked here, and is first
  // put to use by the version detection below.
  if (!root) root = snapshot::resolve_game_root(kelm::input::config::game_root_search(config));
  if (!root) return std::unexpected(CommandError("could not locate the EU4 install; pass --game-path"));
  const auto text = snapshot::detect_game_version(*root);
  if (!text) return std::unexpected(CommandError("could not detect the EU4 version from the install"));
  auto version = planner::parse_game_version(*text);
  if (!version) return std::unexpected(CommandError(fmt::format("could not parse game version '{}'", *text)));
  return planner::PlanTarget{"eu4", "windows-x86_64", std::move(*version)};
}

// The resolved deployment's plan; when resolution fails, the planner's own view of the
// installed versions with the resolution's refusal as one more error.
planner::LaunchPlan launch_plan(const planner::PlanTarget& target, const std::filesystem::path& store_root,
                                const planner::Catalogue& installed,
                                const std::vector<kelm::plugin::selection::Selection>& selections) {
  auto deployment = kelm::plugin::deployment::resolve(target, store_root, selections);
  if (deployment) return std::move(deployment->plan);
  planner::LaunchPlan plan = planner::plan(target, installed, selections);
  // Added after the planner's own errors, so it is listed last among them. Without it, a plan that
  // the planner accepts would show no trace of the failed resolution.
  plan.errors.push_back(planner::problem::Incompatible{"deployment", std::move(deployment).error()});
  return plan;
}

void print_text(const std::string& playset, const std::string& game_version, const planner::LaunchPlan& plan) {
  fmt::print("Playset '{}' on EU4 {}: {}\n", playset, game_version, plan.launchable() ? "launchable" : "not launchable");
  if (!plan.order.empty()) fmt::print("Load order:\n");
  // The index serves only to number the lines from 1; the order itself is the plan's.
  for (std::size_t i = 0; i < plan.order.size(); ++i) {
    const auto& entry = plan.order[i];
    fmt::print("  {}. {} {} ({})\n", i + 1, entry.id, entry.version.to_string(), phase_name(entry.phase));
  }
  for (const auto& problem : plan.errors) fmt::print("error: {}\n", planner::describe(problem));
  for (const auto& problem : plan.warnings) fmt::print("warning: {}\n", planner::describe(problem));
}

}  // namespace

CommandResult plan_playset(const arg::PluginPlanArgs& args, const dispatch::Config& config) {
  auto target = plan_target(args, config);
  if (!target) return std::unexpected(std::move(target).error());
  auto store = installed_store();
  if (!store) return std::unexpected(std::move(store).error());
  auto selections = load_selections();
  if (!selections) return std::unexpected(std::move(selections).error());
  const auto chosen = selections->for_playset(args.playset).to_selections();
  const planner::LaunchPlan plan = launch_plan(*target, store->root, store->installed.manifests, chosen);
  const std::string game_version = target->game_version.to_string();
  // Each inner pair starts with a string, which makes the JSON library build an object from the
  // list rather than an array of arrays.
  if (args.format == arg::OutputFormatArg::Json) {
    const nlohmann::json document{{"errors", planner::problem_texts(plan.errors)},
                                  {"game_version", game_version},
                                  {"launchable", plan.launchable()},
                                  {"order", order_entries(plan.order)},
                                  {"playset", args.playset},
                                  {"warnings", planner::problem_texts(plan.warnings)}};
    // A failed write becomes a command error, so a cut-off document is not passed off with the
    // plan's own exit code.
    if (auto printed = print_json(document); !printed) return std::unexpected(std::move(printed).error());
  } else {
    print_text(args.playset, game_version, plan);
  }
  return plan.launchable() ? 0 : 1;
}

}  // namespace kelm_cli::cli::handler::plugin
