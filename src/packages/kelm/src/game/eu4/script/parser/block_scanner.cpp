#include "game/eu4/script/parser/block_scanner.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelm::game::eu4::script::parser {

namespace {

struct BlockMasks {
  std::uint64_t stops = 0;
  std::uint64_t blanks = 0;
};

// The masks of 64 readable bytes at `p`.
BlockMasks masks_of(const unsigned char* p) {
  BlockMasks out;
#if defined(__SSE2__)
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
#else
  for (unsigned k = 0; k < 64; ++k) {
    const unsigned char c = p[k];
    const bool blank = c == ' ' || c == '\t' || c == '\r';
    const bool stop = blank || c == '\n' || c == '#' || c == '=' || c == '{' || c == '}';
    out.blanks |= static_cast<std::uint64_t>(blank) << k;
    out.stops |= static_cast<std::uint64_t>(stop) << k;
  }
#endif
  return out;
}

}  // namespace

void BlockScanner::load(std::size_t i) {
  base_ = i - i % kBlock;
  const auto* p = reinterpret_cast<const unsigned char*>(data_) + base_;
  BlockMasks masks;
  if (base_ + kBlock <= n_) {
    masks = masks_of(p);
  } else {
    unsigned char tail[kBlock];
    std::memset(tail, '\n', sizeof tail);
    if (base_ < n_) std::memcpy(tail, p, n_ - base_);
    masks = masks_of(tail);
  }
  stops_ = masks.stops;
  blanks_ = masks.blanks;
}

}  // namespace kelm::game::eu4::script::parser
