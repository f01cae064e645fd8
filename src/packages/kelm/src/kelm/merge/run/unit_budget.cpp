/*
 * Decides whether a unit's memory estimate fits the run's budget and words the result for the
 * user. When `over_budget_reason` gives a text, `over_budget_analysis` wraps it as a deferred
 * outcome, so the unit can be handled like any analysed one. The labels name the largest source
 * through the same helpers.
 */
#include "kelm/merge/run/unit_budget.h"

#include <fmt/format.h>

#include <utility>
#include <variant>

namespace kelm::merge::run {
namespace {

using output::materialize::executor::UnitSource;

// 1048575 is still printed as bytes, while 1572864 becomes `1.5 MiB`.
std::string size_text(std::uint64_t bytes) {
  if (bytes < (std::uint64_t{1} << 20)) return fmt::format("{} bytes", bytes);
  return fmt::format("{:.1f} MiB", static_cast<double>(bytes) / static_cast<double>(std::uint64_t{1} << 20));
}

std::string source_text(const UnitSource& source) {
  if (source.is_base_game) return fmt::format("{} of the base game", source.path);
  return fmt::format("{} of mod {}", source.path, source.contributor);
}

bool is_module(const model::merge::MergePlanEntry& entry) {
  return std::holds_alternative<model::merge::MergeModuleTarget>(entry.target.value);
}

}  // namespace

std::optional<std::string> over_budget_reason(const model::merge::MergePlanEntry& entry,
                                              const output::materialize::executor::UnitMemory& memory,
                                              std::uint64_t budget) {
  // An estimate equal to the budget still fits. A unit without a largest source is never refused
  // here, as the message is built around that source.
  if (memory.bytes <= budget || !memory.largest) return std::nullopt;
  return fmt::format(
      "not merged: {} ({}) makes the merge of {} need about {}, more than the run's memory budget of {}",
      source_text(*memory.largest), size_text(memory.largest->bytes), entry.output_path().as_str(),
      size_text(memory.bytes), size_text(budget));
}

output::materialize::UnitAnalysis over_budget_analysis(const model::merge::MergePlanEntry& entry, std::string reason) {
  namespace materialize = output::materialize;
  // The shape of the analysis must match the target: a module carries a list of outcomes, a file a
  // single one marked `Kind::Outcome`. Both are deferred as unsupported input.
  if (is_module(entry)) {
    materialize::ModuleAnalysis analysis;
    analysis.outcomes.push_back(
        materialize::UnitDeferred{std::move(reason), model::merge::DeferredUnitReason::UnsupportedInput});
    return analysis;
  }
  return materialize::StructuralAnalysis{
      .kind = materialize::StructuralAnalysis::Kind::Outcome,
      .outcome = materialize::UnitDeferred{std::move(reason), model::merge::DeferredUnitReason::UnsupportedInput}};
}

std::string largest_source_note(const output::materialize::executor::UnitMemory& memory) {
  if (!memory.largest) return {};
  return fmt::format(" (largest source {}, {})", source_text(*memory.largest), size_text(memory.largest->bytes));
}

std::string unit_label(const model::merge::MergePlanEntry& entry,
                       const output::materialize::executor::UnitMemory& memory) {
  std::string label(entry.output_path().as_str());
  // Only modules get the note; it is empty when no largest source is known.
  if (is_module(entry)) label += largest_source_note(memory);
  return label;
}

}  // namespace kelm::merge::run
