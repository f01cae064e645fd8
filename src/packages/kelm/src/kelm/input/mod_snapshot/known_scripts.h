#pragma once
// The walks of script files an input kept (walked_scripts.h), as requests and inputs carry them.

#include <memory>
#include <vector>

namespace kelm::input::mod_snapshot {

struct WalkedModScripts;

// One entry per mod that kept its walks.
using KnownScripts = std::vector<std::shared_ptr<const WalkedModScripts>>;

// Which of the mods' semantic records a caller reads: all of them, or what the merge reads
// (then every mod's index holds only that, and the whole walk of its script files is kept).
enum class SemanticRecords { Whole, MergeReads };

}  // namespace kelm::input::mod_snapshot
