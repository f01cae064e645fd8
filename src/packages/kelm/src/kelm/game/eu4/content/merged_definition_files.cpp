#include "kelm/game/eu4/content/merged_definition_files.h"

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
// Technologies are loaded by the file names common/technology.txt lists, and province names by
// a file name that is a culture or a country tag: folding either into one file loses them.
constexpr std::array<std::string_view, 6> kExcludedPrefixes = {"common/countries",    "common/units",
                                                               "common/on_actions",   "common/estates",
                                                               "common/technologies", "common/province_names"};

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
        // The module holds every definition of the folder, the base game's included, so it
        // replaces the folder: base files left loaded beside it would bring back what a mod
        // deleted and load every definition twice.
        .output_mode = DefinitionOutputMode::ReplaceNamespace,
        .policy_version = 3,
    };
  }
}

}  // namespace kelm::game::eu4::content
