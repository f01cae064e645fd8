#pragma once
// Test helper: plug-in packages made in memory, with a synthetic PE header for the entry DLL.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/plugin/store/validate.h"

namespace kelm::testing {

inline std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// The smallest image the entry check reads: a 64-byte DOS header with "MZ" and the offset
// 0x40 at 0x3C, then "PE\0\0" and the 16-bit machine field.
inline std::vector<std::uint8_t> pe_image(std::uint16_t machine = 0x8664) {
  std::vector<std::uint8_t> image(0x40 + 6, 0);
  image[0] = 'M';
  image[1] = 'Z';
  image[0x3C] = 0x40;
  image[0x40] = 'P';
  image[0x41] = 'E';
  image[0x44] = static_cast<std::uint8_t>(machine & 0xFF);
  image[0x45] = static_cast<std::uint8_t>(machine >> 8);
  return image;
}

// A native plug-in manifest whose entry is `entry`; `extra` is appended (e.g. [[files]]).
inline std::string manifest_text(std::string_view id = "fonts", std::string_view version = "1.0.0",
                                 std::string_view entry = "bin/fonts.dll", std::string_view extra = "") {
  return "schema = 1\n[plugin]\nid = \"" + std::string(id) + "\"\nname = \"N\"\nversion = \"" + std::string(version) +
         "\"\n[target]\nplatform = \"windows-x86_64\"\ngame = \"eu4\"\ngame_versions = \"*\"\nabi_major = 1\n"
         "[entry]\nkind = \"native\"\npath = \"" + std::string(entry) + "\"\nphase = \"entry\"\n" + std::string(extra);
}

// The manifest and a valid entry DLL at bin/fonts.dll.
inline std::vector<plugin::store::PackageFile> minimal_package(std::string_view id = "fonts",
                                                               std::string_view version = "1.0.0") {
  return {{"kelm-plugin.toml", bytes_of(manifest_text(id, version))}, {"bin/fonts.dll", pe_image()}};
}

}  // namespace kelm::testing
