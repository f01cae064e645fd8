/*
 * Brings the report and the output records into line with the files that remain after pruning. The
 * file set is worked out once, and the records, counts and replaced prefixes are then filtered
 * against it. It needs the final pruning result, since what is dropped here is erased from the
 * caller's objects.
 */
#include "kelm/merge/run/report_outputs.h"

#include <variant>

namespace kelm::merge::run {

PathSet output_files(const output::materialize::MaterializedOutputs& outputs, const PruneResult& pruning) {
  PathSet files = outputs.written;
  files.insert(pruning.remaining.begin(), pruning.remaining.end());
  // Removal comes last, so a path that is both written and removed ends up absent.
  for (const auto& path : pruning.removed) files.erase(path);
  return files;
}

namespace {

template <typename Map>
void keep_output_keys(Map& records, const PathSet& files) {
  std::erase_if(records, [&](const auto& record) {
    return !files.contains(std::string_view(record.first.as_str()));
  });
}

}  // namespace

PathSet complete_report_outputs(const model::merge::MergePlanResult& plan,
                                output::materialize::MaterializedOutputs& outputs, const PruneResult& pruning,
                                model::merge::MergeReport& report) {
  const PathSet files = output_files(outputs, pruning);
  std::erase_if(outputs.generated, [&](const std::string& path) { return !files.contains(path); });
  // Counted after the erase above, so pruned files are not included.
  report.generated_file_count = outputs.generated.size();
  report.cross_file_noop_skipped_file_count = pruning.removed.size();

  keep_output_keys(report.merge_trace, files);
  keep_output_keys(report.definition_provenance, files);
  std::erase_if(outputs.provenance, [&](const auto& record) { return !files.contains(record.first); });

  PathSet replaced;
  report.definition_module_generated_count = 0;
  for (const auto& entry : plan.paths) {
    const auto* module = std::get_if<model::merge::MergeModuleTarget>(&entry.target.value);
    if (module == nullptr) continue;
    for (const auto& output : module->outputs) {
      if (!files.contains(output.output_path.as_str())) continue;
      // Counts outputs, not modules: a module with two outputs, both present, adds 2, and one with
      // neither adds 0 and contributes no prefix.
      ++report.definition_module_generated_count;
      if (output.replace_prefix) replaced.insert(*output.replace_prefix);
    }
  }
  return replaced;
}

}  // namespace kelm::merge::run
