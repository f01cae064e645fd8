#include "kelm/merge/output/merged_descriptor.h"

#include <fmt/format.h>

#include "kelm/merge/output/staged_text_file.h"
#include "kelm/playset/descriptor/descriptor_text.h"

namespace kelm::merge::output {
namespace {

using error::MergeError;
using error::MergeErrorSubject;
namespace descriptor = playset::descriptor;

std::expected<void, MergeError> check_replaced_directory(const std::string& directory) {
  std::optional<descriptor::UnwritableDescriptorPath> refusal;
  if (directory.find('"') != std::string::npos) {
    refusal = descriptor::UnwritableDescriptorPath::Quote;
  } else if (directory.find_first_of("\n\r") != std::string::npos) {
    refusal = descriptor::UnwritableDescriptorPath::LineBreak;
  }
  if (!refusal) return {};
  return std::unexpected(
      MergeError::validation(MergeErrorSubject::game(directory),
                             fmt::format("replaced directory {} cannot be named in a descriptor: {}", directory,
                                         descriptor::display(*refusal))));
}

}  // namespace

std::expected<std::string, MergeError> merged_descriptor_text(const std::filesystem::path& mod_directory,
                                                              const std::filesystem::path& source_playset,
                                                              std::string_view playset_name,
                                                              const std::set<std::string>& replaced_directories) {
  auto path_text = descriptor::descriptor_path_text(mod_directory);
  if (!path_text) {
    return std::unexpected(
        MergeError::validation(MergeErrorSubject::host_path(mod_directory),
                               fmt::format("merged output {} cannot be named in a descriptor: {}",
                                           mod_directory.string(), descriptor::display(path_text.error()))));
  }
  for (const auto& directory : replaced_directories) {
    if (auto checked = check_replaced_directory(directory); !checked) return std::unexpected(checked.error());
  }
  // A source path without a descriptor spelling is only a comment: its display text will do.
  const std::string source = descriptor::descriptor_path_string(source_playset).value_or(source_playset.string());
  const std::string name = fmt::format("{} (Merged)", playset_name);

  std::string text = fmt::format("# Source playset: {}\n",
                                 descriptor::descriptor_comment_text(descriptor::escape_descriptor_value(source)));
  text += fmt::format("name=\"{}\"\n", descriptor::escape_descriptor_value(name));
  text += fmt::format("path=\"{}\"\n", *path_text);
  for (const auto& directory : replaced_directories) text += fmt::format("replace_path=\"{}\"\n", directory);
  return text;
}

std::expected<void, MergeError> write_merged_descriptor(const std::filesystem::path& mod_directory,
                                                        const std::filesystem::path& source_playset,
                                                        std::string_view playset_name,
                                                        const std::set<std::string>& replaced_directories,
                                                        const std::filesystem::path& descriptor_file) {
  auto text = merged_descriptor_text(mod_directory, source_playset, playset_name, replaced_directories);
  if (!text) return std::unexpected(std::move(text).error());
  if (auto written = write_staged_text_file(descriptor_file, *text); !written) {
    return std::unexpected(MergeError::from_fs(std::move(written).error()));
  }
  return {};
}

}  // namespace kelm::merge::output
