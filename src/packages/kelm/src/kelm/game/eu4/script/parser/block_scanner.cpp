#include "kelm/game/eu4/script/parser/block_scanner.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "kelm/game/eu4/script/parser/scan.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KELM_BLOCK_SCANNER_X86 1
#endif

namespace kelm::game::eu4::script::parser {

namespace {

using MasksOf = BlockMasks (*)(const unsigned char*);
using ListOf = std::size_t (*)(const unsigned char*, std::size_t, std::uint32_t, bool&, std::uint32_t*);

// The masks of 64 readable bytes at `p`, a byte at a time: the reference the vector forms follow,
// and what runs where none of them can.
BlockMasks masks_portable(const unsigned char* p) {
  BlockMasks out;
  for (unsigned k = 0; k < 64; ++k) {
    const unsigned char c = p[k];
    const bool blank = c == ' ' || c == '\t' || c == '\r';
    const bool stop = blank || c == '\n' || c == '#' || c == '=' || c == '{' || c == '}';
    out.blanks |= static_cast<std::uint64_t>(blank) << k;
    out.stops |= static_cast<std::uint64_t>(stop) << k;
  }
  return out;
}

#if KELM_BLOCK_SCANNER_X86

// With a byte shuffle, each byte's class is a table entry for its low half ANDed with one for its
// high half: two lookups and an AND for 32 or 64 bytes instead of eight compares. Each class bit
// pairs one high half with the low halves that make its bytes, so that no other byte has a bit in
// both tables:
//   bit 0: ' ' (0x20)      bit 1: '\t' '\r' (0x09 0x0D)   bit 2: '\n' (0x0A)
//   bit 3: '#' (0x23)      bit 4: '=' (0x3D)              bit 5: '{' '}' (0x7B 0x7D)
// Bytes from 0x80 up have no class (their high half's entry is 0). Bits 0 and 1 are the blanks;
// every class stops a word.
constexpr unsigned char kBlankClasses = 0x03;
#define KELM_LOW_HALF_CLASSES 0x01, 0, 0, 0x08, 0, 0, 0, 0, 0, 0x02, 0x04, 0x20, 0, 0x32, 0, 0
#define KELM_HIGH_HALF_CLASSES 0x06, 0, 0x09, 0x10, 0, 0, 0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0

__attribute__((target("avx512bw"))) BlockMasks masks_avx512(const unsigned char* p) {
  // The shuffle looks up within each 16-byte lane, so each lane holds the whole table.
  alignas(64) static constexpr unsigned char kLow[64] = {KELM_LOW_HALF_CLASSES, KELM_LOW_HALF_CLASSES,
                                                          KELM_LOW_HALF_CLASSES, KELM_LOW_HALF_CLASSES};
  alignas(64) static constexpr unsigned char kHigh[64] = {KELM_HIGH_HALF_CLASSES, KELM_HIGH_HALF_CLASSES,
                                                           KELM_HIGH_HALF_CLASSES, KELM_HIGH_HALF_CLASSES};
  const __m512i low_table = _mm512_load_si512(kLow);
  const __m512i high_table = _mm512_load_si512(kHigh);
  const __m512i nibble = _mm512_set1_epi8(0x0F);
  const __m512i v = _mm512_loadu_si512(p);
  const __m512i low = _mm512_shuffle_epi8(low_table, _mm512_and_si512(v, nibble));
  const __m512i high = _mm512_shuffle_epi8(high_table, _mm512_and_si512(_mm512_srli_epi16(v, 4), nibble));
  const __m512i classes = _mm512_and_si512(low, high);
  return BlockMasks{_mm512_test_epi8_mask(classes, classes),
                    _mm512_test_epi8_mask(classes, _mm512_set1_epi8(static_cast<char>(kBlankClasses)))};
}

__attribute__((target("avx2"))) BlockMasks masks_avx2(const unsigned char* p) {
  const __m256i low_table = _mm256_setr_epi8(KELM_LOW_HALF_CLASSES, KELM_LOW_HALF_CLASSES);
  const __m256i high_table = _mm256_setr_epi8(KELM_HIGH_HALF_CLASSES, KELM_HIGH_HALF_CLASSES);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i blank_classes = _mm256_set1_epi8(static_cast<char>(kBlankClasses));
  const __m256i zero = _mm256_setzero_si256();
  BlockMasks out;
  for (unsigned half = 0; half < 2; ++half) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * half));
    const __m256i low = _mm256_shuffle_epi8(low_table, _mm256_and_si256(v, nibble));
    const __m256i high = _mm256_shuffle_epi8(high_table, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
    const __m256i classes = _mm256_and_si256(low, high);
    const auto none = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(classes, zero)));
    const auto not_blank = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(classes, blank_classes), zero)));
    out.stops |= static_cast<std::uint64_t>(~none) << (32 * half);
    out.blanks |= static_cast<std::uint64_t>(~not_blank) << (32 * half);
  }
  return out;
}

#undef KELM_LOW_HALF_CLASSES
#undef KELM_HIGH_HALF_CLASSES

// Every x86-64 processor has SSE2 but not necessarily a byte shuffle: eight compares.
BlockMasks masks_sse2(const unsigned char* p) {
  BlockMasks out;
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i hash = _mm_set1_epi8('#');
  const __m128i equals = _mm_set1_epi8('=');
  const __m128i open = _mm_set1_epi8('{');
  const __m128i close = _mm_set1_epi8('}');
  for (unsigned part = 0; part < 4; ++part) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
    const __m128i blank =
        _mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, cr)));
    const __m128i signs = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, hash)),
                                       _mm_or_si128(_mm_cmpeq_epi8(v, equals),
                                                    _mm_or_si128(_mm_cmpeq_epi8(v, open), _mm_cmpeq_epi8(v, close))));
    const auto blank_bits = static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(blank)));
    const auto stop_bits =
        static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(blank, signs))));
    out.blanks |= blank_bits << (16 * part);
    out.stops |= stop_bits << (16 * part);
  }
  return out;
}

#endif

#if KELM_BLOCK_SCANNER_X86
bool cpu_has(MaskForm form) {
  __builtin_cpu_init();
  switch (form) {
    case MaskForm::Avx512: return __builtin_cpu_supports("avx512bw");
    case MaskForm::Avx2: return __builtin_cpu_supports("avx2");
    default: return true;
  }
}
#endif

MasksOf masks_of(MaskForm form) {
  switch (form) {
#if KELM_BLOCK_SCANNER_X86
    case MaskForm::Avx512: return masks_avx512;
    case MaskForm::Avx2: return masks_avx2;
    case MaskForm::Sse2: return masks_sse2;
#endif
    default: return masks_portable;
  }
}

// The structural positions of a block from its masks: its signs (bytes that end a word and are
// not blank), the starts of its words and the blanks that end a word. `after_stop` tells whether
// the byte before the block ends a word, and is set for the next block.
inline std::uint64_t structural_bits(const BlockMasks& masks, bool& after_stop) {
  const std::uint64_t follows_stop = masks.stops << 1 | std::uint64_t{after_stop};
  after_stop = (masks.stops >> 63) != 0;
  const std::uint64_t signs = masks.stops & ~masks.blanks;
  const std::uint64_t word_starts = ~masks.stops & follows_stop;
  const std::uint64_t word_ends = masks.blanks & ~follows_stop;
  return signs | word_starts | word_ends;
}

// The set bits of `bits` as positions from `base` at `out`; returns their number. Eight are
// written whether there are that many or not, so that the loop's length varies only for the rare
// block with more than sixteen; what is written past the last is overwritten by the next block.
inline std::size_t list_bits(std::uint64_t bits, std::uint32_t base, std::uint32_t* out) {
  const auto count = static_cast<std::size_t>(std::popcount(bits));
  // With the top bit set the lowest is found without a test for an empty mask.
  const auto lowest = [&bits] { return static_cast<std::uint32_t>(__builtin_ctzll(bits | std::uint64_t{1} << 63)); };
  for (std::size_t k = 0; k < 8; ++k) {
    out[k] = base + lowest();
    bits &= bits - 1;
  }
  if (count > 8) {
    for (std::size_t k = 8; k < count; ++k) {
      out[k] = base + lowest();
      bits &= bits - 1;
    }
  }
  return count;
}

#if KELM_BLOCK_SCANNER_X86
// Counting and finding set bits is one instruction each from the x86-64-v3 generation on and a
// library call or a short loop before it: both versions are built and the loader picks one.
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
std::size_t list_by_bits(const unsigned char* p, std::size_t blocks, std::uint32_t base, bool& after_stop,
                         std::uint32_t* out) {
  // The widest form this processor runs, picked once.
  static const MasksOf widest = masks_of(runnable_mask_forms().back());
  std::size_t count = 0;
  for (std::size_t b = 0; b < blocks; ++b, p += 64, base += 64)
    count += list_bits(structural_bits(widest(p), after_stop), base, out + count);
  return count;
}

#if KELM_BLOCK_SCANNER_X86
// A byte compress packs the indexes of the set bits in one instruction; they are then widened to
// positions sixteen at a time, all four groups written whatever the count.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt"))) std::size_t list_by_compress(
    const unsigned char* p, std::size_t blocks, std::uint32_t base, bool& after_stop, std::uint32_t* out) {
  alignas(64) static constexpr unsigned char kIndexes[64] = {
      0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
      22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
      44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
  const __m512i indexes = _mm512_load_si512(kIndexes);
  std::size_t count = 0;
  for (std::size_t b = 0; b < blocks; ++b, p += 64, base += 64) {
    const std::uint64_t bits = structural_bits(masks_avx512(p), after_stop);
    const __m512i packed = _mm512_maskz_compress_epi8(bits, indexes);
    const __m512i from = _mm512_set1_epi32(static_cast<int>(base));
    std::uint32_t* to = out + count;
    // (The zero-masked forms: GCC 12 warns of the unmasked ones' undefined start values.)
    const __m128i group0 = _mm512_maskz_extracti32x4_epi32(0xF, packed, 0);
    const __m128i group1 = _mm512_maskz_extracti32x4_epi32(0xF, packed, 1);
    const __m128i group2 = _mm512_maskz_extracti32x4_epi32(0xF, packed, 2);
    const __m128i group3 = _mm512_maskz_extracti32x4_epi32(0xF, packed, 3);
    _mm512_storeu_si512(to, _mm512_add_epi32(_mm512_maskz_cvtepu8_epi32(0xFFFF, group0), from));
    _mm512_storeu_si512(to + 16, _mm512_add_epi32(_mm512_maskz_cvtepu8_epi32(0xFFFF, group1), from));
    _mm512_storeu_si512(to + 32, _mm512_add_epi32(_mm512_maskz_cvtepu8_epi32(0xFFFF, group2), from));
    _mm512_storeu_si512(to + 48, _mm512_add_epi32(_mm512_maskz_cvtepu8_epi32(0xFFFF, group3), from));
    count += static_cast<std::size_t>(__builtin_popcountll(bits));
  }
  return count;
}

bool cpu_has(ListForm form) {
  __builtin_cpu_init();
  return form != ListForm::Compress ||
         (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("popcnt"));
}
#endif

ListOf list_of(ListForm form) {
#if KELM_BLOCK_SCANNER_X86
  if (form == ListForm::Compress) return list_by_compress;
#endif
  (void)form;
  return list_by_bits;
}

}  // namespace

std::vector<MaskForm> runnable_mask_forms() {
  std::vector<MaskForm> forms{MaskForm::Portable};
#if KELM_BLOCK_SCANNER_X86
  for (const MaskForm form : {MaskForm::Sse2, MaskForm::Avx2, MaskForm::Avx512})
    if (cpu_has(form)) forms.push_back(form);
#endif
  return forms;
}

BlockMasks block_masks(MaskForm form, const unsigned char* p) { return masks_of(form)(p); }

std::vector<ListForm> runnable_list_forms() {
  std::vector<ListForm> forms{ListForm::Bits};
#if KELM_BLOCK_SCANNER_X86
  if (cpu_has(ListForm::Compress)) forms.push_back(ListForm::Compress);
#endif
  return forms;
}

std::size_t list_positions(ListForm form, const unsigned char* p, std::size_t blocks, std::uint32_t base,
                           bool& after_stop, std::uint32_t* out) {
  return list_of(form)(p, blocks, base, after_stop, out);
}

StructuralWalk::StructuralWalk(std::string_view text) : data_(text.data()), n_(text.size()) {
  // Bytes past the end do not end a word, so a word running to the end gets no end position
  // there: the one at the end of the text stands for it.
  refill();
}

void StructuralWalk::refill() {
  // The fastest form this processor runs, picked once.
  static const ListOf list = list_of(runnable_list_forms().back());
  at_ = 1;
  count_ = 1;
  const std::size_t chunk_end = std::min(base_ + kChunk, n_);
  const auto* text = reinterpret_cast<const unsigned char*>(data_);
  if (base_ < chunk_end) {
    const std::size_t whole = (chunk_end - base_) / kBlock;
    count_ += list(text + base_, whole, static_cast<std::uint32_t>(base_), after_stop_, positions_ + count_);
    base_ += whole * kBlock;
  }
  if (base_ < chunk_end) {
    // The last bytes, followed by zeros: these start or end nothing before the end of the text,
    // and what they give from there on is dropped.
    unsigned char tail[kBlock] = {};
    std::memcpy(tail, text + base_, n_ - base_);
    count_ += list(tail, 1, static_cast<std::uint32_t>(base_), after_stop_, positions_ + count_);
    base_ += kBlock;
    while (count_ > 1 && positions_[count_ - 1] >= n_) --count_;
  }
  if (base_ >= n_) positions_[count_++] = static_cast<std::uint32_t>(n_);
}

std::size_t StructuralWalk::line_end(std::size_t at) {
  const void* lf = std::memchr(data_ + at + 1, '\n', n_ - at - 1);
  const std::size_t end = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - data_) : n_;
  // Nothing in the comment is structural; the line end itself is where the caller stands.
  while (peek() < end) ++at_;
  if (end < n_) ++at_;
  return end;
}

void StructuralWalk::resume_at(std::size_t at) {
  while (peek() < at) ++at_;
  if (at >= n_) return;
  const char c = data_[at];
  if (c == ' ' || c == '\t' || c == '\r') {
    // The end position of the string, taken for a word's.
    if (peek() == at) ++at_;
  } else if (!kClausewitzStop[static_cast<unsigned char>(c)]) {
    // A word right after the string: its start follows no byte that ends a word, so it has no
    // position yet. A position was taken before this one (the string's start), so there is room.
    positions_[--at_] = static_cast<std::uint32_t>(at);
  }
}

}  // namespace kelm::game::eu4::script::parser
