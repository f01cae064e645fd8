#pragma once
// A playset document: the file it came from and its entries, disabled ones included, in
// document order.

#include <filesystem>
#include <vector>

#include "kelm/playset/playset.h"

namespace kelm::playset {

struct PlaysetDocument {
  std::filesystem::path source_path;
  std::vector<PlaysetMod> mods;
};

}  // namespace kelm::playset
