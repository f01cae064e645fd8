#pragma once
// Dropping staged copies that add nothing: a copied file whose every definition the output
// already carries, identically, in another file that stays in effect would only define each of
// its keys a second time.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "kelm/game/eu4/content/merge_policies.h"
#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/input/resolve/input_inventory.h"
#include "kelm/merge/error/merge_error.h"
#include "kelm/merge/run/report_outputs.h"
#include "kelm/merge/analyze/merge_report.h"

namespace kelm::merge::run {

// The contributor name a staged output file takes when it is compared with the inputs.
inline constexpr std::string_view kMergedOutputContributor = "__kelm_merged_output__";

// What one file defines under its family's merge-key source: (merge key, definition digest).
struct FileDefinitions {
  std::set<std::pair<std::string, std::string>> definitions;
  std::size_t count = 0;  // repeats counted
  bool has_other_content = false;
};

// Tag 0x02 and the statement's canonical encoding, or tag 0x01, the container key and the
// statement for a definition inside a container; comments and layout do not count.
std::string definition_digest(const game::eu4::script::parser::AstStatement& statement,
                              std::optional<std::string_view> container = std::nullopt);

FileDefinitions file_definitions(const game::eu4::script::ParsedScriptFile& file,
                                 const game::eu4::content::MergeKeySource& source);

struct CrossFilePruneInputs {
  const input::resolve::InputInventory& inventory;
  // Below these the base game is not loaded, so its files there cannot stand in for a copy.
  const std::set<std::string>& replaced_directories;
};

// Deletes every pruned candidate below the staging root and records it in the report's handler
// resolutions. Only a failure to delete a staged file (other than its absence) is an error.
std::expected<PruneResult, error::MergeError> prune_cross_file_noops(const std::filesystem::path& staging_root,
                                                                     PathSet candidates,
                                                                     const CrossFilePruneInputs& inputs,
                                                                     model::merge::MergeReport& report);

}  // namespace kelm::merge::run
