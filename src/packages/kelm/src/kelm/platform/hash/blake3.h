#pragma once
// BLAKE3 (plain and keyed hashing, 32-byte output) with incremental update. Portable C++: whole
// chunks are compressed straight from the caller's buffer, only partial blocks are copied.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kelm::platform::hash {

inline constexpr std::size_t kBlake3DigestLen = 32;
inline constexpr std::size_t kBlake3KeyLen = 32;
using Blake3Digest = std::array<std::uint8_t, kBlake3DigestLen>;
using Blake3Key = std::array<std::uint8_t, kBlake3KeyLen>;

class Blake3Hasher {
 public:
  Blake3Hasher();  // plain hashing
  static Blake3Hasher keyed(const Blake3Key& key);

  Blake3Hasher& update(std::span<const std::uint8_t> bytes);
  Blake3Hasher& update(std::span<const std::byte> bytes);
  Blake3Hasher& update(std::string_view text);

  // The digest of everything fed so far; the hasher stays usable for more input.
  Blake3Digest finalize() const;
  std::string finalize_hex() const;

  // Back to the empty state, keeping the key and mode.
  void reset();

 private:
  struct ChunkState {
    std::uint32_t cv[8];
    std::uint64_t chunk_counter;
    std::uint8_t block[64];
    std::uint8_t block_len;
    std::uint8_t blocks_compressed;
    std::uint32_t flags;
  };

  explicit Blake3Hasher(const std::uint32_t key[8], std::uint32_t flags);
  void start_chunk(std::uint64_t counter);
  std::size_t chunk_len() const;
  void chunk_update(const std::uint8_t* data, std::size_t len);
  void push_chunk_cv(const std::uint32_t cv[8], std::uint64_t total_chunks);

  std::uint32_t key_[8];
  std::uint32_t flags_;
  ChunkState chunk_;
  std::uint32_t cv_stack_[54][8];
  std::uint8_t cv_stack_len_ = 0;
};

Blake3Digest blake3(std::span<const std::uint8_t> bytes);
Blake3Digest blake3(std::string_view text);
std::string blake3_hex(std::span<const std::uint8_t> bytes);
std::string blake3_hex(std::string_view text);
// The plain digests of many independent inputs, out[i] for inputs[i]; the sizes must agree.
// Short inputs are hashed several at once, one per vector lane.
void blake3_many(std::span<const std::string_view> inputs, std::span<Blake3Digest> out);
Blake3Digest blake3_keyed(const Blake3Key& key, std::span<const std::uint8_t> bytes);

}  // namespace kelm::platform::hash
