#pragma once
// Finds the ends of words and of blank runs through bit masks over 64 bytes of text at a time,
// made for the whole text in one pass ahead of the parse: each question about a byte is then a
// shift and a count of trailing zeros instead of a loop. Script text is mostly short words
// between blanks, so asking per word again and again is what the reading of a file costs.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kelm::game::eu4::script::parser {

// Which bytes of 64 end a word (space, tab, carriage return, line feed, '#', '=', '{' or '}') and
// which are blanks (space, tab, carriage return), bit k for byte k.
struct BlockMasks {
  std::uint64_t stops = 0;
  std::uint64_t blanks = 0;
};

// The ways of computing the masks: a byte at a time, or with the vector instructions of a
// processor generation. Scanners use the widest this processor runs.
enum class MaskForm : unsigned char { Portable, Sse2, Avx2, Avx512 };

// The forms this processor runs, narrowest first.
std::vector<MaskForm> runnable_mask_forms();
// The masks of the 64 bytes at `p` in `form`, which must be runnable here.
BlockMasks block_masks(MaskForm form, const unsigned char* p);

class BlockScanner {
 public:
  // Makes the masks of the whole text, one pair per 64 bytes, before any question is asked: the
  // vector loop then runs without interruption, and each question is a lookup, a shift and a
  // count of trailing zeros. There is always one block more than the text fills, whose bytes past
  // the end read as line feeds, which end a word and are not blank, so both searches stop there
  // without looking at the text's size.
  explicit BlockScanner(std::string_view text);
  ~BlockScanner();
  BlockScanner(const BlockScanner&) = delete;
  BlockScanner& operator=(const BlockScanner&) = delete;

  // The first byte at or after `i` that ends a Clausewitz word (space, tab, carriage return,
  // line feed, '#', '=', '{' or '}'), or the text's size.
  std::size_t word_end(std::size_t i) const {
    if (i >= n_) return n_;
    std::size_t block = i / kBlock;
    std::uint64_t m = masks_[block].stops >> (i % kBlock);
    if (m != 0) return i + static_cast<std::size_t>(__builtin_ctzll(m));
    do m = masks_[++block].stops;
    while (m == 0);
    return block * kBlock + static_cast<std::size_t>(__builtin_ctzll(m));
  }

  // The first byte at or after `i` that is not a space, tab or carriage return, or the text's
  // size.
  std::size_t blanks_end(std::size_t i) const {
    if (i >= n_) return n_;
    std::size_t block = i / kBlock;
    std::uint64_t m = ~masks_[block].blanks >> (i % kBlock);
    if (m != 0) return i + static_cast<std::size_t>(__builtin_ctzll(m));
    do m = ~masks_[++block].blanks;
    while (m == 0);
    return block * kBlock + static_cast<std::size_t>(__builtin_ctzll(m));
  }

 private:
  static constexpr std::size_t kBlock = 64;

  std::size_t n_;
  std::vector<BlockMasks> storage_;  // taken from the thread's spare and given back
  const BlockMasks* masks_;
};

}  // namespace kelm::game::eu4::script::parser
