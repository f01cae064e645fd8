#pragma once
// The merged mod's `descriptor.mod`: what makes the output a mod the game launcher loads.

#include <expected>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "kelm/merge/error/merge_error.h"

namespace kelm::merge::output {

// The descriptor's text: a comment naming the source playset, `name`, `path` and one
// `replace_path` per replaced directory in ascending order. Fails, naming the culprit, when
// the mod directory has no descriptor spelling or a replaced directory holds a double quote or
// a line break (either would end the quoted value early and let the rest be read as keys).
std::expected<std::string, error::MergeError> merged_descriptor_text(const std::filesystem::path& mod_directory,
                                                                     const std::filesystem::path& source_playset,
                                                                     std::string_view playset_name,
                                                                     const std::set<std::string>& replaced_directories);

// Writes that text to `descriptor_file`; on a refusal nothing is written. `mod_directory` is the
// absolute output directory, so that `path` names where the merged mod lives after the commit.
std::expected<void, error::MergeError> write_merged_descriptor(const std::filesystem::path& mod_directory,
                                                               const std::filesystem::path& source_playset,
                                                               std::string_view playset_name,
                                                               const std::set<std::string>& replaced_directories,
                                                               const std::filesystem::path& descriptor_file);

}  // namespace kelm::merge::output
