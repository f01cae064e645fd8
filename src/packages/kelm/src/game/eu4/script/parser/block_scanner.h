#pragma once
// Finds the ends of words and of blank runs through bit masks over 64 bytes of text at a time:
// the masks of a block are made once, and each question about a byte in it is then a shift and
// a count of trailing zeros instead of a loop. Script text is mostly short words between blanks,
// so asking per word again and again is what the reading of a file costs.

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
  explicit BlockScanner(std::string_view text) : data_(text.data()), n_(text.size()) { load(0); }

  // The first byte at or after `i` that ends a Clausewitz word (space, tab, carriage return,
  // line feed, '#', '=', '{' or '}'), or the text's size.
  std::size_t word_end(std::size_t i) {
    for (;;) {
      if (!in_block(i)) {
        if (i >= n_) return n_;
        load(i);
      }
      const std::uint64_t m = stops_ >> (i - base_);
      if (m != 0) return i + static_cast<std::size_t>(__builtin_ctzll(m));
      i = base_ + kBlock;
    }
  }

  // The first byte at or after `i` that is not a space, tab or carriage return, or the text's
  // size.
  std::size_t blanks_end(std::size_t i) {
    for (;;) {
      if (!in_block(i)) {
        if (i >= n_) return n_;
        load(i);
      }
      const std::uint64_t m = ~blanks_ >> (i - base_);
      if (m != 0) return i + static_cast<std::size_t>(__builtin_ctzll(m));
      i = base_ + kBlock;
    }
  }

 private:
  static constexpr std::size_t kBlock = 64;

  bool in_block(std::size_t i) const { return i - base_ < kBlock; }
  // The masks of the block holding `i`. Bytes past the end of the text read as line feeds, which
  // end a word and are not blank, so both searches stop at the end.
  void load(std::size_t i);

  const char* data_;
  std::size_t n_;
  std::size_t base_ = 0;
  std::uint64_t stops_ = 0;
  std::uint64_t blanks_ = 0;
};

}  // namespace kelm::game::eu4::script::parser
