#pragma once
// Walks the structural positions of a text through bit masks over 64 bytes of it at a time: the
// masks of a block are made once, and the positions a parser stops at (the first byte of each
// word or quoted string, each line end, '#', '=', '{' and '}') are then its set bits, taken one
// after the other. The next position does not wait for the reading of the word before it, so the
// processor can run ahead of the parser instead of finding each word's end, then the next word's
// start, byte position after byte position.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kelm::game::eu4::script::parser {

// Which bytes of 64 end a word (space, tab, carriage return, line feed, '#', '=', '{' or '}'),
// which are blanks (space, tab, carriage return) and which are line feeds, bit k for byte k.
struct BlockMasks {
  std::uint64_t stops = 0;
  std::uint64_t blanks = 0;
  std::uint64_t lines = 0;
};

// The ways of computing the masks: a byte at a time, or with the vector instructions of a
// processor generation. Scanners use the widest this processor runs.
enum class MaskForm : unsigned char { Portable, Sse2, Avx2, Avx512 };

// The forms this processor runs, narrowest first.
std::vector<MaskForm> runnable_mask_forms();
// The masks of the 64 bytes at `p` in `form`, which must be runnable here.
BlockMasks block_masks(MaskForm form, const unsigned char* p);

// The structural positions of a Clausewitz text in order. A word starts at a byte that does not
// end a word and follows one that does (or the start of the text); a quoted string starts as a
// word does, and the walk knows nothing of its inside: whoever reads it resumes the walk after it.
class StructuralWalk {
 public:
  explicit StructuralWalk(std::string_view text) : data_(text.data()), n_(text.size()) { load(0, true); }

  // The next structural position, or the text's size once there is none.
  std::size_t next() {
    while (bits_ == 0) {
      if (base_ + kBlock >= n_) return n_;
      load(base_ + kBlock, last_stops());
    }
    const std::size_t at = base_ + static_cast<std::size_t>(__builtin_ctzll(bits_));
    bits_ &= bits_ - 1;
    return at;
  }

  // The end of the word that starts at `at`, the position `next()` gave last: the first byte
  // after it that ends a word, or the text's size.
  std::size_t word_end(std::size_t at) {
    const std::size_t k = at + 1 - base_;
    if (k < kBlock) {
      const std::uint64_t m = stops_ >> k;
      if (m != 0) return at + 1 + static_cast<std::size_t>(__builtin_ctzll(m));
    }
    return word_end_in_later_block();
  }

  // The first line feed after `at`, a position in the current block, or the text's size; the
  // walk goes on after it (a comment runs to there and holds no structure).
  std::size_t line_end(std::size_t at);

  // Goes on at `at`, the byte after something read without the walk (a quoted string): the next
  // position is the first at or after it that is not blank.
  void resume_at(std::size_t at);

 private:
  static constexpr std::size_t kBlock = 64;

  // Whether the last byte of the current block ends a word.
  bool last_stops() const { return (stops_ >> (kBlock - 1)) != 0; }
  // Makes the block starting at `base` current, its structural positions all still to come.
  // `after_stop` tells whether the byte before it ends a word. Bytes past the end of the text
  // read as line feeds, which end a word, so that searches for a word's or a line's end stop
  // there; they are no structural positions.
  void load(std::size_t base, bool after_stop);
  std::size_t word_end_in_later_block();

  const char* data_;
  std::size_t n_;
  std::size_t base_ = 0;
  std::uint64_t stops_ = 0;
  std::uint64_t lines_ = 0;
  // The structural positions of the current block not yet given.
  std::uint64_t bits_ = 0;
};

}  // namespace kelm::game::eu4::script::parser
