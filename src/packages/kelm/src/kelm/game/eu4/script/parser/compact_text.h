#pragma once
// The owned text of a tree node in 12 bytes: up to 11 bytes are held inline, a longer text in
// a heap buffer of its exact size. Most keys and scalars of script files are short, so a tree
// of millions of nodes allocates for few of them.
//
// The last byte holds the inline length and a heap mark (with, for a text kept in a tree's arena,
// an arena mark), and three bits that the owner may use
// for its own tags (a scalar's kind and flag, a statement's kind); they survive copies and moves
// and are not part of the text. The object is only 4-byte aligned so that nodes holding it pack
// tightly; the heap address is therefore read and written with memcpy.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kelm::game::eu4::script::parser {

static_assert(std::endian::native == std::endian::little);

class CompactText {
 public:
  static constexpr std::size_t kInlineCapacity = 11;
  static constexpr unsigned kTagBits = 3;

  CompactText() = default;
  explicit CompactText(std::string_view text, unsigned tag = 0) { assign(text, tag); }
  CompactText(const CompactText& other) { assign(other.view(), other.tag()); }
  CompactText(CompactText&& other) noexcept {
    std::memcpy(raw_, other.raw_, sizeof raw_);
    other.raw_[kMetaByte] = 0;
  }
  CompactText& operator=(const CompactText& other) {
    if (this != &other) {
      CompactText copy(other);
      *this = static_cast<CompactText&&>(copy);
    }
    return *this;
  }
  CompactText& operator=(CompactText&& other) noexcept {
    if (this != &other) {
      release();
      std::memcpy(raw_, other.raw_, sizeof raw_);
      other.raw_[kMetaByte] = 0;
    }
    return *this;
  }
  ~CompactText() { release(); }

  std::string_view view() const {
    if (!is_heap()) return std::string_view(reinterpret_cast<const char*>(raw_), meta() & kLengthMask);
    return heap_view();
  }
  std::size_t size() const { return is_heap() ? heap_view().size() : meta() & kLengthMask; }
  bool empty() const { return size() == 0; }

  unsigned tag() const { return (meta() >> kTagShift) & ((1u << kTagBits) - 1); }
  void set_tag(unsigned tag) {
    raw_[kMetaByte] = static_cast<unsigned char>((meta() & ~kTagMask) | ((tag << kTagShift) & kTagMask));
  }

  // Replaces the text and the tag.
  void reset(std::string_view text, unsigned tag) {
    release();
    assign(text, tag);
  }

  // Bytes held outside the object.
  std::size_t heap_bytes() const;

  friend bool operator==(const CompactText& a, const CompactText& b) { return a.view() == b.view(); }

 private:
  static constexpr std::size_t kMetaByte = 11;
  static constexpr unsigned kLengthMask = 0x0F;
  static constexpr unsigned kTagShift = 4;
  static constexpr unsigned kTagMask = 0x70;
  static constexpr unsigned kHeapMark = 0x80;
  // Beside the heap mark: the buffer belongs to the arena of the tree (see tree_arena.h).
  static constexpr unsigned kArenaMark = 0x01;

  unsigned meta() const { return raw_[kMetaByte]; }
  bool is_heap() const { return (meta() & kHeapMark) != 0; }
  char* heap_buffer() const {
    char* p;
    std::memcpy(&p, raw_, sizeof p);
    return p;
  }
  std::string_view heap_view() const;
  void assign(std::string_view text, unsigned tag) {
    if (text.size() > kInlineCapacity) return assign_heap(text, tag);
    store_inline(text.data(), text.size(), tag);
  }
  // The bytes and the meta byte are put together in two numbers and stored with two writes: a
  // node is moved right after it is built, and bytes stored one by one, read back wider, would
  // stall the processor. Up to 11 bytes are read with fixed-size loads, two that may overlap
  // covering any length of their range. (Little-endian: the first byte is the lowest.)
  void store_inline(const char* from, std::size_t n, unsigned tag) {
    std::uint64_t low = 0;
    std::uint32_t high = 0;
    if (n >= 8) {
      std::uint64_t tail;
      std::memcpy(&low, from, 8);
      std::memcpy(&tail, from + n - 8, 8);
      if (n > 8) high = static_cast<std::uint32_t>(tail >> (8 * (16 - n)));
    } else if (n >= 4) {
      std::uint32_t head, tail;
      std::memcpy(&head, from, 4);
      std::memcpy(&tail, from + n - 4, 4);
      low = head | static_cast<std::uint64_t>(tail) << (8 * (n - 4));
    } else {
      for (std::size_t i = 0; i < n; ++i) low |= static_cast<std::uint64_t>(static_cast<unsigned char>(from[i])) << (8 * i);
    }
    high |= static_cast<std::uint32_t>(n | ((tag << kTagShift) & kTagMask)) << 24;
    std::memcpy(raw_, &low, sizeof low);
    std::memcpy(raw_ + sizeof low, &high, sizeof high);
  }
  void assign_heap(std::string_view text, unsigned tag);
  void release() {
    if ((meta() & (kHeapMark | kArenaMark)) == kHeapMark) delete[] heap_buffer();
  }

  // Inline: the text in bytes 0 to 10. Heap: the buffer's address in bytes 0 to 7, then the
  // size in bytes 8 to 10 (see compact_text.cpp for texts too long for them).
  alignas(4) unsigned char raw_[12] = {};
};

static_assert(sizeof(CompactText) == 12);

}  // namespace kelm::game::eu4::script::parser
