#pragma once
// A kernel conflict's message in a modder's words: the merge kernel names the places it works on
// by class and node numbers and the inputs by revision numbers, which nobody reading the review
// can find in a file. This rewrites them into the definition keys and mod names of the unit.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/merge/kernel/revision_id.h"

namespace kelm::merge::structured::tree_kernel {

struct ConflictWording {
  // The place the conflict concerns ("technology/expects_institution"); empty: the file.
  std::string place;
  // Each revision's name: a mod, or "the base game" for revision 0.
  std::map<kernel::RevisionId, std::string> revisions;
  // The revisions whose versions take part in the conflict.
  std::vector<kernel::RevisionId> involved;
  // For a node two mods moved apart: its name and, per mod, the parent it moved to.
  std::string moved;
  std::vector<std::pair<std::string, std::string>> moved_to;  // (mod, parent)
};

// A conflict's key path as a modder finds it in the file: the segments the control-flow lowering
// adds (a chain's "open" and "body", "clausewitz.control_flow..." labels) become the `if`/`else`
// words of the script or go.
std::string readable_address(const std::vector<std::string>& path);

// `message` with class, node and revision numbers replaced by the wording's names.
std::string readable_conflict_message(std::string_view message, const ConflictWording& wording);

}  // namespace kelm::merge::structured::tree_kernel
