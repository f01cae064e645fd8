#pragma once
// One mod entry of a playset document, in document order.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelm::playset {

struct PlaysetMod {
  std::optional<std::uint64_t> position;  // place in the load order
  std::optional<std::string> id;
  std::optional<std::string> name;  // display name
  std::optional<std::string> steam_id;
  std::optional<std::filesystem::path> path;
  bool enabled = true;
};

// The playset document: the file it came from and its entries, disabled ones included.
struct PlaysetDocument {
  std::filesystem::path source_path;
  std::vector<PlaysetMod> mods;
};

}  // namespace kelm::playset
