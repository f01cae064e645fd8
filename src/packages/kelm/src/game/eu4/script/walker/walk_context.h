#pragma once
// The context of one file's walk: who the file is, what kind of file it is, the shared values
// every walker job reads, and the state the resource extractors carry from one statement of the
// file to the next.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "game/eu4/base/builtin/builtin_catalog.h"
#include "game/eu4/content/content_family_descriptor.h"
#include "game/eu4/script/walker/schema_seam.h"

namespace kelm::game::eu4::script::walker {

// Names of the areas, regions, continents, superregions, province groups and trade companies of
// an indexing run, looked up with a borrowed key.
using ProvinceGroupNames = std::unordered_set<std::string, base::builtin::NameHash, std::equal_to<>>;

struct WalkContext {
  std::string mod_id;
  std::string path;  // the file's game-relative path
  content::ScriptFileKind file_kind;
  std::string module_name;
  std::string_view source;  // the file's decoded text (bodies of definitions are read from it)
  const ProvinceGroupNames* geographic_names = nullptr;  // never null during a walk
  const content::ContentFamilyDescriptor* family = nullptr;
  const SchemaQuery* schema = nullptr;

  // State of the resource extractors; the walker neither reads nor writes it.
  std::optional<std::string> monarch_power;
  std::uint64_t technology_counter = 0;
  bool tile_definition_recorded = false;
  bool random_name_table_recorded = false;

  bool is_geographic_name(std::string_view key) const {
    return geographic_names != nullptr && geographic_names->find(key) != geographic_names->end();
  }
};

}  // namespace kelm::game::eu4::script::walker
