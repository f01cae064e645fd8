#pragma once
// What a document's bytes were when it was read: their length and BLAKE3 digest.

#include <cstdint>
#include <string>

namespace kelm::input::mod_snapshot {

struct DocumentInputIdentity {
  std::uint64_t size = 0;
  std::string digest;  // 64 lowercase hexadecimal digits

  friend bool operator==(const DocumentInputIdentity&, const DocumentInputIdentity&) = default;
};

}  // namespace kelm::input::mod_snapshot
