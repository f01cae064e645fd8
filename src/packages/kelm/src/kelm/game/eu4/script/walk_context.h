#pragma once
// The context of one file's statement walk: what the walker knows of the file, and the state
// the resource extractors carry from one statement of the file to the next.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kelm/game/eu4/content/content_family_descriptor.h"
#include "kelm/util/shared_text.h"
#include "kelm/util/text_set.h"

namespace kelm::game::schema::query {
class CwtQuery;
}  // namespace kelm::game::schema::query

namespace kelm::game::eu4::script {

struct WalkContext {
  // Shared with every record of the file.
  util::SharedText mod_id;
  util::SharedText path;  // the file's game-relative path
  content::ScriptFileKind file_kind{"other"};
  std::string module_name;
  std::string_view source;  // the file's decoded text, owned by the parsed file
  // Province group names of the indexing run, shared read-only by every file's walk.
  const util::TextSet* geographic_names = nullptr;
  const content::ContentFamilyDescriptor* family = nullptr;
  // The query over the rule pack that block kinds are asked of; null when none is at hand.
  const schema::query::CwtQuery* schema = nullptr;

  // Extractor state; starts afresh for every file.
  std::optional<std::string> monarch_power;
  std::uint64_t technology_counter = 0;
  bool tile_definition_recorded = false;
  bool random_name_table_recorded = false;
};

}  // namespace kelm::game::eu4::script
