#include "game/eu4/script/parser/block_scanner.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KELM_BLOCK_SCANNER_X86 1
#endif

namespace kelm::game::eu4::script::parser {

namespace {

using MasksOf = BlockMasks (*)(const unsigned char*);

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
    out.lines |= static_cast<std::uint64_t>(c == '\n') << k;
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
constexpr unsigned char kLineClass = 0x04;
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
                    _mm512_test_epi8_mask(classes, _mm512_set1_epi8(static_cast<char>(kBlankClasses))),
                    _mm512_test_epi8_mask(classes, _mm512_set1_epi8(static_cast<char>(kLineClass)))};
}

__attribute__((target("avx2"))) BlockMasks masks_avx2(const unsigned char* p) {
  const __m256i low_table = _mm256_setr_epi8(KELM_LOW_HALF_CLASSES, KELM_LOW_HALF_CLASSES);
  const __m256i high_table = _mm256_setr_epi8(KELM_HIGH_HALF_CLASSES, KELM_HIGH_HALF_CLASSES);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i blank_classes = _mm256_set1_epi8(static_cast<char>(kBlankClasses));
  const __m256i line_class = _mm256_set1_epi8(static_cast<char>(kLineClass));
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
    const auto line = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(classes, line_class)));
    out.stops |= static_cast<std::uint64_t>(~none) << (32 * half);
    out.blanks |= static_cast<std::uint64_t>(~not_blank) << (32 * half);
    out.lines |= static_cast<std::uint64_t>(line) << (32 * half);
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
    const __m128i line = _mm_cmpeq_epi8(v, lf);
    const __m128i signs = _mm_or_si128(_mm_or_si128(line, _mm_cmpeq_epi8(v, hash)),
                                       _mm_or_si128(_mm_cmpeq_epi8(v, equals),
                                                    _mm_or_si128(_mm_cmpeq_epi8(v, open), _mm_cmpeq_epi8(v, close))));
    const auto blank_bits = static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(blank)));
    const auto stop_bits =
        static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(blank, signs))));
    const auto line_bits = static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(line)));
    out.blanks |= blank_bits << (16 * part);
    out.stops |= stop_bits << (16 * part);
    out.lines |= line_bits << (16 * part);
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

void StructuralWalk::load(std::size_t base, bool after_stop) {
  // The widest form this processor runs, picked once.
  static const MasksOf widest = masks_of(runnable_mask_forms().back());
  base_ = base;
  const auto* p = reinterpret_cast<const unsigned char*>(data_) + base;
  BlockMasks masks;
  if (base + kBlock <= n_) {
    masks = widest(p);
  } else {
    unsigned char tail[kBlock];
    std::memset(tail, '\n', sizeof tail);
    if (base < n_) std::memcpy(tail, p, n_ - base);
    masks = widest(tail);
  }
  stops_ = masks.stops;
  lines_ = masks.lines;
  const std::uint64_t signs = masks.stops & ~masks.blanks;
  const std::uint64_t word_starts = ~masks.stops & (masks.stops << 1 | std::uint64_t{after_stop});
  bits_ = signs | word_starts;
  if (base + kBlock > n_) bits_ &= base < n_ ? (std::uint64_t{1} << (n_ - base)) - 1 : 0;
}

std::size_t StructuralWalk::word_end_in_later_block() {
  for (;;) {
    if (base_ + kBlock >= n_) return n_;
    // The word runs to the end of the current block, so the next one starts inside it.
    load(base_ + kBlock, false);
    if (stops_ != 0) return base_ + static_cast<std::size_t>(__builtin_ctzll(stops_));
  }
}

std::size_t StructuralWalk::line_end(std::size_t at) {
  const std::size_t k = at + 1 - base_;
  std::uint64_t m = k < kBlock ? lines_ >> k << k : 0;
  while (m == 0) {
    if (base_ + kBlock >= n_) {
      bits_ = 0;
      return n_;
    }
    load(base_ + kBlock, last_stops());
    m = lines_;
  }
  const auto e = static_cast<unsigned>(__builtin_ctzll(m));
  // Nothing up to the line end is structural; the line end itself is where the caller stands.
  bits_ &= ~((std::uint64_t{2} << e) - 1);
  return std::min(base_ + e, n_);
}

void StructuralWalk::resume_at(std::size_t at) {
  if (at - base_ >= kBlock) load(at - at % kBlock, true);
  const std::uint64_t bit = std::uint64_t{1} << (at - base_);
  // The byte at `at` starts a word if it does not end one, whatever stood before it.
  bits_ = (bits_ | (~stops_ & bit)) & ~(bit - 1);
}

}  // namespace kelm::game::eu4::script::parser
