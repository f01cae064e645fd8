#pragma once
// Whether a snapshot still describes a mod's files. A snapshot is keyed by the Workshop
// installation, not by content, so a mod edited in place (by hand or by an in-place repair)
// would otherwise be analysed from its old index: the listing must still be the snapshot's
// inventory, and every document with an input identity must still have that size and digest.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelm/input/file_filter/content_files.h"
#include "kelm/input/mod_snapshot/document_input_identity.h"
#include "kelm/model/game_path/game_path.h"

namespace kelm::input::mod_snapshot {

struct DocumentToCheck {
  std::string_view path;  // game path of the document
  const DocumentInputIdentity* identity = nullptr;
};

// A mod's content listing as `collect_content_files` gives it.
using ContentListing = std::expected<std::vector<std::string>, file_filter::ContentListingError>;

// The first game path that differs between the mod's current listing and files and the
// snapshot (in the listing, then among the documents in their order), or none when the snapshot
// is current. The listing is taken by the caller, so that it can be taken while the snapshot
// loads. Files are hashed in parallel; a file whose device, inode, size and times are what they
// were when this process last hashed it is not read again.
[[nodiscard]] std::optional<std::string> first_stale_path(const ContentListing& listed, const std::filesystem::path& root,
                                                          const std::vector<model::game_path::GamePathBuf>& inventory_paths,
                                                          const std::vector<DocumentToCheck>& documents);

// Hashes the files at these game paths below `root` into what `first_stale_path` consults, so
// that a check after a snapshot loads finds them hashed (run beside the load).
void hash_ahead(const std::filesystem::path& root, const std::vector<std::string>& game_paths);

}  // namespace kelm::input::mod_snapshot
