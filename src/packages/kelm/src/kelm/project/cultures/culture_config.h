#pragma once
// The `[cultures]` table of the project file: reviewed culture renames, culture-file repairs and
// decisions on cultures handed to parameters, with the check every loaded project runs on them.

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

// A call of a scripted effect or trigger that hands a renamed culture to a parameter reaching a
// culture field: whether the value follows the rename. Either answer releases the call's files.
struct CultureParameterDecision {
  std::string mod;     // the contributor whose file holds the call
  std::string file;    // that file's game path
  std::string callee;  // the scripted effect or trigger called
  std::string parameter;
  std::string value;  // the culture the call passes, as the file writes it
  bool follow_rename = false;
  friend bool operator==(const CultureParameterDecision&, const CultureParameterDecision&) = default;
};

struct CultureConfig {
  std::vector<CultureRenameEntry> renames;
  std::vector<CultureRepairEntry> repairs;
  std::vector<CultureParameterDecision> parameters;

  // Each failure reads "invalid culture configuration: {}".
  std::expected<void, std::string> validate() const;

  // The lowercase hex BLAKE3 of the reviewed decisions' compact JSON, entries and edits sorted,
  // so that it does not depend on the order the table lists them in.
  std::string identity() const;

  friend bool operator==(const CultureConfig&, const CultureConfig&) = default;
};

}  // namespace kelm::project::cultures
