#include "kelm/platform/hash/blake3.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "kelm/platform/hash/hex.h"


namespace kelm::platform::hash {
namespace {

constexpr std::size_t kBlockLen = 64;
constexpr std::size_t kChunkLen = 1024;

constexpr std::uint32_t kChunkStart = 1u << 0;
constexpr std::uint32_t kChunkEnd = 1u << 1;
constexpr std::uint32_t kParent = 1u << 2;
constexpr std::uint32_t kRoot = 1u << 3;
constexpr std::uint32_t kKeyedHash = 1u << 4;

constexpr std::uint32_t kIv[8] = {0x6A09E667u, 0xBB67AE85u, 0x3C6EF372u, 0xA54FF53Au,
                                  0x510E527Fu, 0x9B05688Cu, 0x1F83D9ABu, 0x5BE0CD19u};

// Message word order of each of the seven rounds: round r uses the permutation applied r times.
constexpr std::array<std::array<std::uint8_t, 16>, 7> make_schedule() {
  constexpr std::uint8_t perm[16] = {2, 6, 3, 10, 7, 0, 4, 13, 1, 11, 12, 5, 9, 14, 15, 8};
  std::array<std::array<std::uint8_t, 16>, 7> s{};
  for (std::uint8_t i = 0; i < 16; ++i) s[0][i] = i;
  for (int r = 1; r < 7; ++r)
    for (int i = 0; i < 16; ++i) s[r][i] = s[r - 1][perm[i]];
  return s;
}
constexpr auto kSchedule = make_schedule();

inline std::uint32_t load32(const std::uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  } else {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
  }
}

inline void store32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v >> 16);
  p[3] = std::uint8_t(v >> 24);
}

#define KELM_B3_G(a, b, c, d, x, y)      \
  do {                                   \
    a = a + b + (x);                     \
    d = std::rotr(d ^ a, 16);            \
    c = c + d;                           \
    b = std::rotr(b ^ c, 12);            \
    a = a + b + (y);                     \
    d = std::rotr(d ^ a, 8);             \
    c = c + d;                           \
    b = std::rotr(b ^ c, 7);             \
  } while (false)

// The compression function; writes the full 16-word state (the caller takes what it needs).
inline void compress(const std::uint32_t cv[8], const std::uint8_t block[kBlockLen], std::uint32_t block_len,
                     std::uint64_t counter, std::uint32_t flags, std::uint32_t out[16]) {
  std::uint32_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = load32(block + 4 * i);
  std::uint32_t s0 = cv[0], s1 = cv[1], s2 = cv[2], s3 = cv[3];
  std::uint32_t s4 = cv[4], s5 = cv[5], s6 = cv[6], s7 = cv[7];
  std::uint32_t s8 = kIv[0], s9 = kIv[1], s10 = kIv[2], s11 = kIv[3];
  std::uint32_t s12 = std::uint32_t(counter), s13 = std::uint32_t(counter >> 32), s14 = block_len, s15 = flags;
  for (int r = 0; r < 7; ++r) {
    const auto& sc = kSchedule[r];
    KELM_B3_G(s0, s4, s8, s12, m[sc[0]], m[sc[1]]);
    KELM_B3_G(s1, s5, s9, s13, m[sc[2]], m[sc[3]]);
    KELM_B3_G(s2, s6, s10, s14, m[sc[4]], m[sc[5]]);
    KELM_B3_G(s3, s7, s11, s15, m[sc[6]], m[sc[7]]);
    KELM_B3_G(s0, s5, s10, s15, m[sc[8]], m[sc[9]]);
    KELM_B3_G(s1, s6, s11, s12, m[sc[10]], m[sc[11]]);
    KELM_B3_G(s2, s7, s8, s13, m[sc[12]], m[sc[13]]);
    KELM_B3_G(s3, s4, s9, s14, m[sc[14]], m[sc[15]]);
  }
  out[0] = s0 ^ s8;
  out[1] = s1 ^ s9;
  out[2] = s2 ^ s10;
  out[3] = s3 ^ s11;
  out[4] = s4 ^ s12;
  out[5] = s5 ^ s13;
  out[6] = s6 ^ s14;
  out[7] = s7 ^ s15;
  out[8] = s8 ^ cv[0];
  out[9] = s9 ^ cv[1];
  out[10] = s10 ^ cv[2];
  out[11] = s11 ^ cv[3];
  out[12] = s12 ^ cv[4];
  out[13] = s13 ^ cv[5];
  out[14] = s14 ^ cv[6];
  out[15] = s15 ^ cv[7];
}

#undef KELM_B3_G

// The compression on the state's four rows at once, one 128-bit vector each (GCC/Clang vector
// extensions): a round's four column steps are one vector step, and so are its four diagonal
// steps once rows 1 to 3 are rotated by one, two and three lanes. It pays where the CPU rotates
// vector lanes in one instruction (AVX-512); elsewhere it is about as fast as the scalar one.
typedef std::uint32_t RowVec __attribute__((vector_size(16)));
typedef std::int32_t RowMask __attribute__((vector_size(16)));

inline RowVec rotr_row(RowVec x, int n) { return (x >> n) | (x << (32 - n)); }

inline RowVec rotate_lanes(RowVec x, int by) {
  const RowMask mask = {by & 3, (by + 1) & 3, (by + 2) & 3, (by + 3) & 3};
  return __builtin_shuffle(x, mask);
}

inline void g_rows(RowVec& a, RowVec& b, RowVec& c, RowVec& d, RowVec x, RowVec y) {
  a = a + b + x;
  d = rotr_row(d ^ a, 16);
  c = c + d;
  b = rotr_row(b ^ c, 12);
  a = a + b + y;
  d = rotr_row(d ^ a, 8);
  c = c + d;
  b = rotr_row(b ^ c, 7);
}

// The same compression, row by row.
inline void compress_rows(const std::uint32_t cv[8], const std::uint8_t block[kBlockLen], std::uint32_t block_len,
                     std::uint64_t counter, std::uint32_t flags, std::uint32_t out[16]) {
  std::uint32_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = load32(block + 4 * i);
  const RowVec cv0 = {cv[0], cv[1], cv[2], cv[3]};
  const RowVec cv1 = {cv[4], cv[5], cv[6], cv[7]};
  RowVec r0 = cv0, r1 = cv1;
  RowVec r2 = {kIv[0], kIv[1], kIv[2], kIv[3]};
  RowVec r3 = {std::uint32_t(counter), std::uint32_t(counter >> 32), block_len, flags};
  // Unrolled, every message word index is a constant.
#pragma GCC unroll 7
  for (int r = 0; r < 7; ++r) {
    const auto& sc = kSchedule[r];
    g_rows(r0, r1, r2, r3, RowVec{m[sc[0]], m[sc[2]], m[sc[4]], m[sc[6]]},
           RowVec{m[sc[1]], m[sc[3]], m[sc[5]], m[sc[7]]});
    r1 = rotate_lanes(r1, 1);
    r2 = rotate_lanes(r2, 2);
    r3 = rotate_lanes(r3, 3);
    g_rows(r0, r1, r2, r3, RowVec{m[sc[8]], m[sc[10]], m[sc[12]], m[sc[14]]},
           RowVec{m[sc[9]], m[sc[11]], m[sc[13]], m[sc[15]]});
    r1 = rotate_lanes(r1, 3);
    r2 = rotate_lanes(r2, 2);
    r3 = rotate_lanes(r3, 1);
  }
  const RowVec lo = r0 ^ r2;
  const RowVec hi = r1 ^ r3;
  const RowVec lo2 = r2 ^ cv0;
  const RowVec hi2 = r3 ^ cv1;
  std::memcpy(out, &lo, 16);
  std::memcpy(out + 4, &hi, 16);
  std::memcpy(out + 8, &lo2, 16);
  std::memcpy(out + 12, &hi2, 16);
}

inline void compress_cv(std::uint32_t cv[8], const std::uint8_t block[kBlockLen], std::uint32_t block_len,
                        std::uint64_t counter, std::uint32_t flags) {
  std::uint32_t out[16];
  compress(cv, block, block_len, counter, flags, out);
  std::memcpy(cv, out, 32);
}

void parent_block(const std::uint32_t left[8], const std::uint32_t right[8], std::uint8_t block[kBlockLen]) {
  for (int i = 0; i < 8; ++i) store32(block + 4 * i, left[i]);
  for (int i = 0; i < 8; ++i) store32(block + 32 + 4 * i, right[i]);
}

// Eight whole chunks at once, one per vector lane (GCC/Clang vector extensions, no
// intrinsics; on x86-64 an AVX2 clone is picked at run time when the CPU has it).
constexpr std::size_t kLanes = 8;
typedef std::uint32_t LaneVec __attribute__((vector_size(4 * kLanes)));

// A macro, not a function: a helper compiled without AVX called from the AVX clone would
// disagree with it on how vectors are passed.
#define KELM_B3_ROTR_LANES(x, n) (((x) >> (n)) | ((x) << (32 - (n))))

#define KELM_B3_GV(a, b, c, d, x, y) \
  do {                               \
    a = a + b + (x);                 \
    d = KELM_B3_ROTR_LANES(d ^ a, 16);       \
    c = c + d;                       \
    b = KELM_B3_ROTR_LANES(b ^ c, 12);       \
    a = a + b + (y);                 \
    d = KELM_B3_ROTR_LANES(d ^ a, 8);        \
    c = c + d;                       \
    b = KELM_B3_ROTR_LANES(b ^ c, 7);        \
  } while (false)

// The seven rounds of the compression on vectors of lanes: s is the 16-word state, m the
// message words, one message per lane. Always inlined so that each caller's target clone
// compiles it for its own instruction set.
template <class Vec>
[[gnu::always_inline]] inline void permute_lanes(Vec (&s)[16], const Vec (&m)[16]) {
  for (int r = 0; r < 7; ++r) {
    const auto& sc = kSchedule[r];
    KELM_B3_GV(s[0], s[4], s[8], s[12], m[sc[0]], m[sc[1]]);
    KELM_B3_GV(s[1], s[5], s[9], s[13], m[sc[2]], m[sc[3]]);
    KELM_B3_GV(s[2], s[6], s[10], s[14], m[sc[4]], m[sc[5]]);
    KELM_B3_GV(s[3], s[7], s[11], s[15], m[sc[6]], m[sc[7]]);
    KELM_B3_GV(s[0], s[5], s[10], s[15], m[sc[8]], m[sc[9]]);
    KELM_B3_GV(s[1], s[6], s[11], s[12], m[sc[10]], m[sc[11]]);
    KELM_B3_GV(s[2], s[7], s[8], s[13], m[sc[12]], m[sc[13]]);
    KELM_B3_GV(s[3], s[4], s[9], s[14], m[sc[14]], m[sc[15]]);
  }
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)
__attribute__((target_clones("avx2", "default")))
#endif
void hash_eight_chunks(const std::uint32_t key[8], const std::uint8_t* input, std::uint64_t first_counter,
                       std::uint32_t flags, std::uint32_t out_cvs[kLanes][8]) {
  LaneVec cv[8];
  for (int i = 0; i < 8; ++i)
    for (std::size_t l = 0; l < kLanes; ++l) cv[i][l] = key[i];
  LaneVec counter_lo, counter_hi;
  for (std::size_t l = 0; l < kLanes; ++l) {
    counter_lo[l] = std::uint32_t(first_counter + l);
    counter_hi[l] = std::uint32_t((first_counter + l) >> 32);
  }
  for (std::size_t b = 0; b < kChunkLen / kBlockLen; ++b) {
    LaneVec m[16];
    for (std::size_t l = 0; l < kLanes; ++l) {
      const std::uint8_t* block = input + l * kChunkLen + b * kBlockLen;
      for (int i = 0; i < 16; ++i) m[i][l] = load32(block + 4 * i);
    }
    std::uint32_t block_flags = flags;
    if (b == 0) block_flags |= kChunkStart;
    if (b == kChunkLen / kBlockLen - 1) block_flags |= kChunkEnd;
    LaneVec s[16] = {};
    for (int i = 0; i < 8; ++i) s[i] = cv[i];
    for (std::size_t l = 0; l < kLanes; ++l) {
      s[8][l] = kIv[0], s[9][l] = kIv[1], s[10][l] = kIv[2], s[11][l] = kIv[3];
      s[14][l] = std::uint32_t(kBlockLen), s[15][l] = block_flags;
    }
    s[12] = counter_lo, s[13] = counter_hi;
    permute_lanes(s, m);
    for (int i = 0; i < 8; ++i) cv[i] = s[i] ^ s[i + 8];
  }
  for (std::size_t l = 0; l < kLanes; ++l)
    for (int i = 0; i < 8; ++i) out_cvs[l][i] = cv[i][l];
}

// Up to kManyLanes independent messages of at most one chunk each, one per vector lane. Blocks
// go in lockstep; a lane whose message has ended keeps its chaining value, which after its own
// last block (the root) is its digest. Messages of equal block counts waste no lanes.
constexpr std::size_t kManyLanes = 16;
typedef std::uint32_t ManyVec __attribute__((vector_size(4 * kManyLanes)));

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#endif
void hash_short_lanes(const std::string_view* inputs, std::size_t count, Blake3Digest* out) {
  std::size_t blocks[kManyLanes] = {};
  std::size_t max_blocks = 0;
  // The zero-padded last block of each message; the others are read in place.
  alignas(64) std::uint8_t last[kManyLanes][kBlockLen];
  for (std::size_t l = 0; l < count; ++l) {
    const std::size_t len = inputs[l].size();
    blocks[l] = len == 0 ? 1 : (len + kBlockLen - 1) / kBlockLen;
    const std::size_t tail = len - (blocks[l] - 1) * kBlockLen;
    if (tail > 0) std::memcpy(last[l], inputs[l].data() + (blocks[l] - 1) * kBlockLen, tail);  // data may be null
    std::memset(last[l] + tail, 0, kBlockLen - tail);
    max_blocks = std::max(max_blocks, blocks[l]);
  }
  ManyVec cv[8];
  for (int i = 0; i < 8; ++i)
    for (std::size_t l = 0; l < kManyLanes; ++l) cv[i][l] = kIv[i];
  for (std::size_t b = 0; b < max_blocks; ++b) {
    // Message words are gathered word-major in memory and then loaded whole: cheaper than
    // inserting them into vectors one lane at a time.
    alignas(64) std::uint32_t words[16][kManyLanes];
    ManyVec active = {}, block_len = {}, flags = {};
    for (std::size_t l = 0; l < kManyLanes; ++l) {
      if (l >= count || b >= blocks[l]) {
        for (int i = 0; i < 16; ++i) words[i][l] = 0;  // an idle lane; its result is dropped
        continue;
      }
      const bool is_last = b + 1 == blocks[l];
      const std::uint8_t* block =
          is_last ? last[l] : reinterpret_cast<const std::uint8_t*>(inputs[l].data()) + b * kBlockLen;
      for (int i = 0; i < 16; ++i) words[i][l] = load32(block + 4 * i);
      active[l] = ~0u;
      block_len[l] = is_last ? std::uint32_t(inputs[l].size() - b * kBlockLen) : std::uint32_t(kBlockLen);
      flags[l] = (b == 0 ? kChunkStart : 0u) | (is_last ? kChunkEnd | kRoot : 0u);
    }
    ManyVec m[16];
    std::memcpy(m, words, sizeof m);
    ManyVec s[16] = {};
    for (int i = 0; i < 8; ++i) s[i] = cv[i];
    for (std::size_t l = 0; l < kManyLanes; ++l) s[8][l] = kIv[0], s[9][l] = kIv[1], s[10][l] = kIv[2], s[11][l] = kIv[3];
    s[12] = ManyVec{}, s[13] = ManyVec{}, s[14] = block_len, s[15] = flags;
    permute_lanes(s, m);
    for (int i = 0; i < 8; ++i) cv[i] = ((s[i] ^ s[i + 8]) & active) | (cv[i] & ~active);
  }
  for (std::size_t l = 0; l < count; ++l)
    for (int i = 0; i < 8; ++i) store32(out[l].data() + 4 * i, cv[i][l]);
}

#undef KELM_B3_GV
#undef KELM_B3_ROTR_LANES

// Plain hashing of at most one chunk, the common case of small records: the blocks are
// compressed straight from the input and the last one is the root, with no hasher state.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)
__attribute__((target_clones("arch=x86-64-v4", "default")))
#endif
Blake3Digest hash_one_chunk(const std::uint8_t* data, std::size_t len) {
  std::uint32_t cv[8];
  std::memcpy(cv, kIv, sizeof cv);
  std::uint32_t flags = kChunkStart;
  for (; len > kBlockLen; data += kBlockLen, len -= kBlockLen) {
    std::uint32_t state[16];
    compress_rows(cv, data, kBlockLen, 0, flags, state);
    std::memcpy(cv, state, sizeof cv);
    flags = 0;
  }
  std::uint8_t block[kBlockLen] = {};
  if (len > 0) std::memcpy(block, data, len);
  std::uint32_t out[16];
  compress_rows(cv, block, static_cast<std::uint32_t>(len), 0, flags | kChunkEnd | kRoot, out);
  Blake3Digest digest;
  for (int i = 0; i < 8; ++i) store32(digest.data() + 4 * i, out[i]);
  return digest;
}

}  // namespace

Blake3Hasher::Blake3Hasher() : Blake3Hasher(kIv, 0) {}

Blake3Hasher::Blake3Hasher(const std::uint32_t key[8], std::uint32_t flags) : flags_(flags) {
  std::memcpy(key_, key, sizeof key_);
  start_chunk(0);
}

Blake3Hasher Blake3Hasher::keyed(const Blake3Key& key) {
  std::uint32_t words[8];
  for (int i = 0; i < 8; ++i) words[i] = load32(key.data() + 4 * i);
  return Blake3Hasher(words, kKeyedHash);
}

void Blake3Hasher::reset() {
  cv_stack_len_ = 0;
  start_chunk(0);
}

void Blake3Hasher::start_chunk(std::uint64_t counter) {
  std::memcpy(chunk_.cv, key_, sizeof key_);
  chunk_.chunk_counter = counter;
  chunk_.block_len = 0;
  chunk_.blocks_compressed = 0;
  chunk_.flags = flags_;
}

std::size_t Blake3Hasher::chunk_len() const {
  return kBlockLen * chunk_.blocks_compressed + chunk_.block_len;
}

// Feeds at most the rest of the current chunk. The chunk's last block is always kept
// buffered, because only at finalisation (or when more input arrives) is it known whether
// it ends the chunk and whether it is the root.
void Blake3Hasher::chunk_update(const std::uint8_t* data, std::size_t len) {
  auto start_flag = [&] { return chunk_.blocks_compressed == 0 ? kChunkStart : 0u; };
  if (chunk_.block_len > 0) {
    const std::size_t take = std::min(kBlockLen - chunk_.block_len, len);
    std::memcpy(chunk_.block + chunk_.block_len, data, take);
    chunk_.block_len = std::uint8_t(chunk_.block_len + take);
    data += take;
    len -= take;
    if (len == 0) return;
    compress_cv(chunk_.cv, chunk_.block, kBlockLen, chunk_.chunk_counter, chunk_.flags | start_flag());
    ++chunk_.blocks_compressed;
    chunk_.block_len = 0;
  }
  while (len > kBlockLen) {
    compress_cv(chunk_.cv, data, kBlockLen, chunk_.chunk_counter, chunk_.flags | start_flag());
    ++chunk_.blocks_compressed;
    data += kBlockLen;
    len -= kBlockLen;
  }
  std::memcpy(chunk_.block, data, len);
  chunk_.block_len = std::uint8_t(len);
}

void Blake3Hasher::push_chunk_cv(const std::uint32_t cv[8], std::uint64_t total_chunks) {
  std::uint32_t merged[8];
  std::memcpy(merged, cv, 32);
  std::uint8_t block[kBlockLen];
  // Every trailing zero bit of the chunk count completes one subtree: merge it with its left sibling.
  while ((total_chunks & 1) == 0) {
    --cv_stack_len_;
    parent_block(cv_stack_[cv_stack_len_], merged, block);
    std::memcpy(merged, key_, 32);
    compress_cv(merged, block, kBlockLen, 0, flags_ | kParent);
    total_chunks >>= 1;
  }
  std::memcpy(cv_stack_[cv_stack_len_], merged, 32);
  ++cv_stack_len_;
}

Blake3Hasher& Blake3Hasher::update(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* data = bytes.data();
  std::size_t len = bytes.size();
  while (len > 0) {
    if (chunk_len() == kChunkLen) {
      // A full chunk followed by more input is not the last one: close it.
      std::uint32_t cv[8];
      std::memcpy(cv, chunk_.cv, 32);
      const std::uint32_t flags = chunk_.flags | kChunkEnd | (chunk_.blocks_compressed == 0 ? kChunkStart : 0u);
      compress_cv(cv, chunk_.block, chunk_.block_len, chunk_.chunk_counter, flags);
      const std::uint64_t total = chunk_.chunk_counter + 1;
      push_chunk_cv(cv, total);
      start_chunk(total);
    }
    // Whole chunks that are surely not the last one go eight at a time.
    while (chunk_len() == 0 && len > kLanes * kChunkLen) {
      std::uint32_t cvs[kLanes][8];
      const std::uint64_t first = chunk_.chunk_counter;
      hash_eight_chunks(key_, data, first, flags_, cvs);
      for (std::size_t l = 0; l < kLanes; ++l) push_chunk_cv(cvs[l], first + l + 1);
      start_chunk(first + kLanes);
      data += kLanes * kChunkLen;
      len -= kLanes * kChunkLen;
    }
    const std::size_t take = std::min(kChunkLen - chunk_len(), len);
    chunk_update(data, take);
    data += take;
    len -= take;
  }
  return *this;
}

Blake3Hasher& Blake3Hasher::update(std::span<const std::byte> bytes) {
  return update(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Blake3Hasher& Blake3Hasher::update(std::string_view text) {
  return update(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Blake3Digest Blake3Hasher::finalize() const {
  // The pending output node: the current chunk's last block, then parents up the stack.
  std::uint32_t input_cv[8];
  std::uint8_t block[kBlockLen] = {};
  std::memcpy(input_cv, chunk_.cv, 32);
  std::memcpy(block, chunk_.block, chunk_.block_len);
  std::uint32_t block_len = chunk_.block_len;
  std::uint64_t counter = chunk_.chunk_counter;
  std::uint32_t flags = chunk_.flags | kChunkEnd | (chunk_.blocks_compressed == 0 ? kChunkStart : 0u);

  for (std::size_t i = cv_stack_len_; i-- > 0;) {
    std::uint32_t child[8];
    std::memcpy(child, input_cv, 32);
    compress_cv(child, block, block_len, counter, flags);
    parent_block(cv_stack_[i], child, block);
    std::memcpy(input_cv, key_, 32);
    block_len = kBlockLen;
    counter = 0;
    flags = flags_ | kParent;
  }
  std::uint32_t out[16];
  compress(input_cv, block, block_len, 0, flags | kRoot, out);
  Blake3Digest digest;
  for (int i = 0; i < 8; ++i) store32(digest.data() + 4 * i, out[i]);
  return digest;
}

std::string Blake3Hasher::finalize_hex() const {
  const auto d = finalize();
  return to_hex(std::span<const std::uint8_t>(d));
}

Blake3Digest blake3(std::span<const std::uint8_t> bytes) {
  if (bytes.size() <= kChunkLen) return hash_one_chunk(bytes.data(), bytes.size());
  return Blake3Hasher().update(bytes).finalize();
}
void blake3_many(std::span<const std::string_view> inputs, std::span<Blake3Digest> out) {
  // Short messages of equal block counts share a lane group; longer ones go one at a time.
  // Inputs are ordered by block count, a counting sort over the few counts there are.
  constexpr std::size_t kMaxBlocks = kChunkLen / kBlockLen;
  const auto blocks = [&](std::size_t i) { return (inputs[i].size() + kBlockLen - 1) / kBlockLen; };
  std::size_t starts[kMaxBlocks + 2] = {};
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i].size() <= kChunkLen)
      ++starts[blocks(i) + 1];
    else
      out[i] = blake3(inputs[i]);
  }
  for (std::size_t b = 1; b < std::size(starts); ++b) starts[b] += starts[b - 1];
  std::vector<std::uint32_t> order(starts[kMaxBlocks + 1]);
  for (std::size_t i = 0; i < inputs.size(); ++i)
    if (inputs[i].size() <= kChunkLen) order[starts[blocks(i)]++] = static_cast<std::uint32_t>(i);
  std::string_view lane_inputs[kManyLanes];
  Blake3Digest lane_out[kManyLanes];
  for (std::size_t at = 0; at < order.size(); at += kManyLanes) {
    const std::size_t n = std::min(kManyLanes, order.size() - at);
    for (std::size_t l = 0; l < n; ++l) lane_inputs[l] = inputs[order[at + l]];
    hash_short_lanes(lane_inputs, n, lane_out);
    for (std::size_t l = 0; l < n; ++l) out[order[at + l]] = lane_out[l];
  }
}

Blake3Digest blake3(std::string_view text) {
  return blake3(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}
std::string blake3_hex(std::span<const std::uint8_t> bytes) { return Blake3Hasher().update(bytes).finalize_hex(); }
std::string blake3_hex(std::string_view text) { return Blake3Hasher().update(text).finalize_hex(); }
Blake3Digest blake3_keyed(const Blake3Key& key, std::span<const std::uint8_t> bytes) {
  return Blake3Hasher::keyed(key).update(bytes).finalize();
}

}  // namespace kelm::platform::hash
