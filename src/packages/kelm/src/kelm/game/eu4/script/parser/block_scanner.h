#pragma once
// Lists the structural positions of a text, found through bit masks over 64 bytes of it at a
// time: the positions a parser stops at (the first byte of each word or quoted string, the end of
// each word, each line end, '#', '=', '{' and '}') are the set bits of masks made once per block.
// They are listed a few thousand bytes ahead of the parser, in a tight loop of its own, so that
// the parser takes each next position from the list instead of finding the end of every word and
// the start of the next byte after byte, or crossing from block to block between its own steps.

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

// The ways of listing a block's structural positions from its masks: a set bit at a time, or
// packed by an AVX-512 compress.
enum class ListForm : unsigned char { Bits, Compress };

// The forms this processor runs, slowest first.
std::vector<ListForm> runnable_list_forms();
// The structural positions (see StructuralWalk) of the `blocks` blocks of 64 bytes at `p`, whose
// first byte lies at `base` in the text, written at `out` in `form`, which must be runnable here;
// returns their number. `after_stop` tells whether the byte before `p` ends a word, and is set
// for the byte after the last block. Up to 64 entries past the last position may be written.
std::size_t list_positions(ListForm form, const unsigned char* p, std::size_t blocks, std::uint32_t base,
                           bool& after_stop, std::uint32_t* out);

// The structural positions of a Clausewitz text in order. A word starts at a byte that does not
// end a word and follows one that does (or the start of the text), and ends at the next byte that
// ends a word. A quoted string starts as a word does; the walk knows nothing of its inside, so
// whoever reads it resumes the walk after it, as after a comment.
class StructuralWalk {
 public:
  explicit StructuralWalk(std::string_view text);
  StructuralWalk(const StructuralWalk&) = delete;
  StructuralWalk& operator=(const StructuralWalk&) = delete;

  // The next position that starts a token (a word, a quoted string, a line end, '#', '=', '{' or
  // '}'), or the text's size once there is none.
  std::size_t next() { return positions_[take()]; }

  // The end of the word that starts at the position `next()` gave last: the first byte after it
  // that ends a word, or the text's size.
  std::size_t word_end() {
    const std::size_t end = peek();
    // A blank ending the word starts nothing.
    if (end < n_ && is_blank(data_[end])) ++at_;
    return end;
  }

  // The first line feed after `at`, the position of a '#', or the text's size; the walk goes on
  // after it (a comment runs to there and holds no structure).
  std::size_t line_end(std::size_t at);

  // Goes on at `at`, the byte after a quoted string read without the walk: the next position is
  // the first at or after it that starts a token.
  void resume_at(std::size_t at);

 private:
  static constexpr std::size_t kBlock = 64;
  // Text listed per refill: small enough for the list to stay in the nearest cache.
  static constexpr std::size_t kChunk = 32 * kBlock;

  static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
  std::size_t take() {
    peek();
    return at_++;
  }
  std::size_t peek() {
    // A chunk inside a long word or blank run has no position.
    while (at_ == count_) refill();
    return positions_[at_];
  }
  // Lists the positions of the next chunk of text; past the end, the text's size.
  void refill();

  const char* data_;
  std::size_t n_;
  // The start of the first block not listed yet.
  std::size_t base_ = 0;
  // Whether the byte before that block ends a word (the start of the text counts as one).
  bool after_stop_ = true;
  std::size_t at_ = 0;
  std::size_t count_ = 0;
  // Listed from index 1, so that a position can always be put back before the next one; the
  // tail leaves room for the writes that run past the last position.
  std::uint32_t positions_[1 + kChunk + kBlock];
};

}  // namespace kelm::game::eu4::script::parser
