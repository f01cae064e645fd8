/*
 * Builds the text of the merged mod's descriptor and writes it through a staged file. The version
 * to declare is worked out by a separate function whose optional result fits the text builder's
 * argument, and a missing version simply leaves its line out. Every replaced directory is checked
 * before any text is put together, and the text is complete before the file is touched. The name
 * and version are escaped, but directories are written as they stand, which is why they have to
 * pass the check first.
 */
#include "kelm/merge/output/merged_descriptor.h"

#include <fmt/format.h>

#include "kelm/check/rules/playset_rules.h"
#include "kelm/merge/output/staged_text_file.h"
#include "kelm/playset/descriptor/descriptor_text.h"

namespace kelm::merge::output {
namespace {

using error::MergeError;
using error::MergeErrorSubject;
namespace descriptor = playset::descriptor;

std::expected<void, MergeError> check_replaced_directory(const std::string& directory) {
  std::optional<descriptor::UnwritableDescriptorPath> refusal;
  // The quote is looked for first, so a directory holding both a quote and a line break is refused
  // for the quote.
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

std::optional<std::string> merged_supported_version(const std::vector<input::resolve::ResolvedMod>& mods,
                                                    const std::optional<std::string>& game_version) {
  // Held as numbers and compared major first, then minor, so 1.9 ranks below 1.30, which a
  // comparison of the text would reverse.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> lowest;
  for (const auto& mod : mods) {
    if (!mod.entry.enabled || !mod.descriptor || !mod.descriptor->supported_version) continue;
    const auto declared = game::eu4::analysis::rules::parse_game_version(*mod.descriptor->supported_version);
    // A version that cannot be parsed is passed over like a missing one, so it neither lowers the
    // result nor fails the merge.
    if (declared && (!lowest || *declared < *lowest)) lowest = declared;
  }
  // The game's version is a fallback, not a limit: mods declaring 1.34 and 1.30 give "1.30.*" even
  // when the game is at 1.37.
  if (!lowest && game_version) lowest = game::eu4::analysis::rules::parse_game_version(*game_version);
  if (!lowest) return std::nullopt;
  return fmt::format("{}.{}.*", lowest->first, lowest->second);
}

std::expected<std::string, MergeError> merged_descriptor_text(std::string_view playset_name,
                                                              const std::optional<std::string>& supported_version,
                                                              const std::set<std::string>& replaced_directories) {
  for (const auto& directory : replaced_directories) {
    if (auto checked = check_replaced_directory(directory); !checked) return std::unexpected(checked.error());
  }
  // The suffix is added before escaping, so the whole value is escaped once, including any quote
  // in the playset's name.
  const std::string name = fmt::format("{} (Merged)", playset_name);
  std::string text = fmt::format("name=\"{}\"\n", descriptor::escape_descriptor_value(name));
  if (supported_version)
    text += fmt::format("supported_version=\"{}\"\n", descriptor::escape_descriptor_value(*supported_version));
  // The set iterates in sorted order, so the same directories give the same lines on each run.
  for (const auto& directory : replaced_directories) text += fmt::format("replace_path=\"{}\"\n", directory);
  return text;
}

std::expected<void, MergeError> write_merged_descriptor(std::string_view playset_name,
                                                        const std::optional<std::string>& supported_version,
                                                        const std::set<std::string>& replaced_directories,
                                                        const std::filesystem::path& descriptor_file) {
  auto text = merged_descriptor_text(playset_name, supported_version, replaced_directories);
  if (!text) return std::unexpected(std::move(text).error());
  // A refused directory has already returned above with its error unchanged. What can fail here is
  // the file system, whose error is converted to the merge's own type.
  if (auto written = write_staged_text_file(descriptor_file, *text); !written) {
    return std::unexpected(MergeError::from_fs(std::move(written).error()));
  }
  return {};
}

}  // namespace kelm::merge::output
