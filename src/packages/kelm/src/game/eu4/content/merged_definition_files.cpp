#include "game/eu4/content/merged_definition_files.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <string>
#include <unordered_set>

namespace kelm::game::eu4::content {

namespace {

// Derived output paths live for the rest of the process, like the table's literals.
std::string_view keep_for_process(std::string text) {
  static std::mutex mutex;
  static std::unordered_set<std::string> kept;  // node-based: the texts never move
  const std::lock_guard lock(mutex);
  return *kept.insert(std::move(text)).first;
}

bool key_source_qualifies(const std::optional<MergeKeySource>& source) {
  return source && (std::holds_alternative<key_source::AssignmentKey>(*source) ||
                    std::holds_alternative<key_source::FieldValue>(*source) ||
                    std::holds_alternative<key_source::ChildFieldValue>(*source));
}

// Folders whose files the engine reads as a whole or in ways a single merged file would break.
constexpr std::array<std::string_view, 4> kExcludedPrefixes = {"common/countries", "common/units",
                                                               "common/on_actions", "common/estates"};

}  // namespace

void merged_definition_file_names(std::span<ContentFamilyDescriptor> descriptors) {
  for (auto& d : descriptors) {
    if (!std::holds_alternative<PerPathLoad>(d.load_policy)) continue;
    if (!key_source_qualifies(d.merge_key_source)) continue;
    if (d.matcher.kind != ContentFamilyMatcher::Kind::Prefix) continue;
    const std::string_view prefix = d.matcher.path.as_str();
    if (!prefix.starts_with("common/")) continue;
    if (std::find(kExcludedPrefixes.begin(), kExcludedPrefixes.end(), prefix) != kExcludedPrefixes.end()) continue;

    const std::string_view folder = prefix.substr(prefix.rfind('/') + 1);
    const std::string file_name = "zzz_kelm_" + std::string(folder) + ".txt";
    static_game_path(file_name);
    const std::string_view output_path = keep_for_process(std::string(prefix) + "/" + file_name);
    d.load_policy = DefinitionModulePolicy{
        .definition_key = DefinitionKey::AssignmentKey,
        .file_order = FileOrder::NormalizedPathAscending,
        .duplicate_definitions = DuplicateDefinitionsPolicy::PreserveAll,
        .output_path = output_path,
        .namespace_prefix = prefix,  // the matcher's static text
        .output_mode = DefinitionOutputMode::Overlay,
        .policy_version = 2,
    };
  }
}

}  // namespace kelm::game::eu4::content
