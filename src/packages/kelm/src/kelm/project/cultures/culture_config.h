#pragma once
// The `[cultures]` table of the project file: reviewed culture renames and culture-file
// repairs, with the check every loaded project runs on them.

#include <expected>
#include <string>
#include <vector>

#include "kelm/project/transform/source_edit.h"

namespace kelm::project::cultures {

struct CultureRenameEntry {
  std::string from;
  std::string to;
  std::string mod;
  std::string file;
  std::string sha256;
  friend bool operator==(const CultureRenameEntry&, const CultureRenameEntry&) = default;
};

// The order renames are hashed in for the configuration's identity: mod, file, from, to, then
// sha256, each by bytes, so the identity does not depend on the order the table lists them.
bool rename_identity_before(const CultureRenameEntry& a, const CultureRenameEntry& b);

struct CultureRepairEntry {
  std::string mod;
  std::string file;
  std::string sha256;
  std::vector<transform::SourceEdit> edits;
  friend bool operator==(const CultureRepairEntry&, const CultureRepairEntry&) = default;
};

struct CultureConfig {
  std::vector<CultureRenameEntry> renames;
  std::vector<CultureRepairEntry> repairs;

  // Each failure reads "invalid culture configuration: {}".
  std::expected<void, std::string> validate() const;

  // The lowercase hex BLAKE3 of the reviewed decisions' compact JSON, entries and edits sorted,
  // so that it does not depend on the order the table lists them in.
  std::string identity() const;

  friend bool operator==(const CultureConfig&, const CultureConfig&) = default;
};

}  // namespace kelm::project::cultures
