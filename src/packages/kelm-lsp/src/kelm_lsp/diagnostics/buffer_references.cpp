/*
 * Parses and indexes one document's text on its own, then checks its calls and localisation keys
 * against the workspace snapshot. The findings are converted to diagnostics and added to the
 * caller's list, which is neither cleared nor sorted here.
 */
#include "kelm_lsp/diagnostics/buffer_references.h"

#include "kelm/game/eu4/analysis/localisation_rules.h"
#include "kelm/game/eu4/analysis/visibility.h"
#include "kelm/game/eu4/script/parse_cache/parse_for_path.h"
#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/game/eu4/script/walker/statement_walker.h"
#include "kelm_lsp/workspace/deepest_scan_target.h"

#include <algorithm>

namespace kelm_lsp {

void append_buffer_references(std::vector<Diagnostic>& out, const std::filesystem::path& path,
                              const kelm::model::game_path::GamePathBuf& game_path, std::string_view text,
                              const DiagnosticInputs& inputs) {
  const WorkspaceSnapshot* snapshot = inputs.snapshot;
  // Each early return leaves `out` as it was.
  if (!snapshot || !snapshot->workspace) return;
  const auto target = deepest_scan_target(inputs.targets, path);
  if (!target) return;
  namespace script = kelm::game::eu4::script;
  namespace analysis = kelm::game::eu4::analysis;
  // The target's index in the list goes into the label, so `inputs.targets` must keep the order
  // the build used for the labels to agree.
  const std::size_t position =
      static_cast<std::size_t>(std::ranges::find(inputs.targets, *target) - inputs.targets.begin());
  // The records carry the label the build gives the file, so they read as its own.
  const auto parsed = script::ParsedScriptFile::make(
      scan_target_label(*target, position), path, script::parse_cache::parse_clausewitz_for_path(game_path.as_str(), text),
      false, std::string(text));
  auto own = script::walker::index_script_file(parsed, snapshot->province_groups, script::walker::embedded_schema_query());
  // This has to come before the call check, which would otherwise see the dropped entries too.
  drop_non_calls(own, *snapshot);
  auto findings = analysis::check_unresolved_call_targets_against(own, snapshot->workspace->index);
  // The key check joins the same findings, so both kinds pass through the loops below.
  findings.append(analysis::check_missing_localisation(
      own, [&](std::string_view key) { return snapshot->localisation_keys.contains(key); }));
  // Strict findings go in ahead of advisory ones; the severity shown comes from each finding, not
  // from its list.
  for (const auto& finding : findings.strict) out.push_back(finding_diagnostic(finding, text, inputs.encoding));
  for (const auto& finding : findings.advisory) out.push_back(finding_diagnostic(finding, text, inputs.encoding));
}

}  // namespace kelm_lsp
