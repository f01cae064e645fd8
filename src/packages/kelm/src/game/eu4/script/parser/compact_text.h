#pragma once
// The owned text of a tree node in 16 bytes: up to 15 bytes are held inline, a longer text in
// an exactly sized heap buffer. Most keys and scalars of script files are short, so a tree of
// millions of nodes allocates for few of them.
//
// The last byte holds the inline length and a heap mark, and three bits that the owner may use
// for its own tags (a scalar's kind and flag, a statement's kind); they survive copies and moves
// and are not part of the text.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kelm::game::eu4::script::parser {

class CompactText {
 public:
  static constexpr std::size_t kInlineCapacity = 15;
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
    return std::string_view(heap_pointer(), heap_size());
  }
  std::size_t size() const { return is_heap() ? heap_size() : meta() & kLengthMask; }
  bool empty() const { return size() == 0; }

  unsigned tag() const { return (meta() >> kTagShift) & ((1u << kTagBits) - 1); }
  void set_tag(unsigned tag) {
    raw_[kMetaByte] = static_cast<unsigned char>((meta() & ~kTagMask) | ((tag << kTagShift) & kTagMask));
  }

  // Bytes held outside the object.
  std::size_t heap_bytes() const { return is_heap() ? heap_size() : 0; }

  friend bool operator==(const CompactText& a, const CompactText& b) { return a.view() == b.view(); }

 private:
  static constexpr std::size_t kMetaByte = 15;
  static constexpr unsigned kLengthMask = 0x0F;
  static constexpr unsigned kTagShift = 4;
  static constexpr unsigned kTagMask = 0x70;
  static constexpr unsigned kHeapMark = 0x80;

  unsigned meta() const { return raw_[kMetaByte]; }
  bool is_heap() const { return (meta() & kHeapMark) != 0; }
  char* heap_pointer() const {
    char* p;
    std::memcpy(&p, raw_, sizeof p);
    return p;
  }
  std::size_t heap_size() const {
    std::uint32_t n;
    std::memcpy(&n, raw_ + sizeof(char*), sizeof n);
    return n;
  }
  void assign(std::string_view text, unsigned tag);
  void release() {
    if (is_heap()) delete[] heap_pointer();
  }

  // Inline: the text in bytes 0 to 14. Heap: the buffer's address, then its 32-bit size.
  alignas(8) unsigned char raw_[16] = {};
};

static_assert(sizeof(CompactText) == 16);

}  // namespace kelm::game::eu4::script::parser
