#pragma once
// SHA-256 (OpenSSL's implementation) for file integrity digests, with incremental update.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kelm::platform::hash {

inline constexpr std::size_t kSha256DigestLen = 32;
using Sha256Digest = std::array<std::uint8_t, kSha256DigestLen>;

class Sha256Hasher {
 public:
  Sha256Hasher();
  ~Sha256Hasher();
  Sha256Hasher(Sha256Hasher&&) noexcept;
  Sha256Hasher& operator=(Sha256Hasher&&) noexcept;
  Sha256Hasher(const Sha256Hasher&) = delete;
  Sha256Hasher& operator=(const Sha256Hasher&) = delete;

  Sha256Hasher& update(std::span<const std::uint8_t> bytes);
  Sha256Hasher& update(std::span<const std::byte> bytes);
  Sha256Hasher& update(std::string_view text);

  // The digest of everything fed so far; the hasher stays usable for more input.
  Sha256Digest finalize() const;
  std::string finalize_hex() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

Sha256Digest sha256(std::span<const std::uint8_t> bytes);
Sha256Digest sha256(std::string_view text);
std::string sha256_hex(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::string_view text);

}  // namespace kelm::platform::hash
