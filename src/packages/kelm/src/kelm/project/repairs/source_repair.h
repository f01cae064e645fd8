#pragma once
// Reviewed source repairs of the project file: one script file of one mod, bound to the SHA-256
// of its bytes as read, with the text edits to apply.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/model/document/source_repair.h"
#include "kelm/project/transform/source_edit.h"

namespace kelm::project::repairs {

struct SourceRepairEntry {
  std::string mod;
  std::string file;
  std::string sha256;
  std::vector<transform::SourceEdit> edits;
  friend bool operator==(const SourceRepairEntry&, const SourceRepairEntry&) = default;
};

// Each failure reads "invalid repair configuration: {}".
std::expected<void, std::string> validate_repairs(std::span<const SourceRepairEntry> entries);

// The edits of one repair: at least one, ranges matching their expected text, no overlap and
// no shared insertion position.
std::expected<void, std::string> validate_edits(std::span<const transform::SourceEdit> edits);

// The entry that applies `edit` (at `offset` of the decoded text) to the file, or nothing when
// the repair gives no placeable text edit.
std::optional<SourceRepairEntry> proposed_repair_entry(std::string_view mod, std::string_view file,
                                                       std::string_view bytes,
                                                       model::document::SourceRepairEdit edit,
                                                       std::size_t offset);

// The TOML text holding `entries` as the array of tables `repairs`.
std::string repairs_toml(std::span<const SourceRepairEntry> entries);

// BLAKE3 of the canonical JSON of the entries, independent of their order and of the order of
// each entry's edits.
std::string repairs_digest(std::span<const SourceRepairEntry> entries);

}  // namespace kelm::project::repairs
