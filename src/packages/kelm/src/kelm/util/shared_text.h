#pragma once
// An immutable text that copies share: one heap block with a reference count, held by an 8-byte
// handle. Index records name their file, mod and keys with these, so the thousands of records of
// one file point at one copy of its path instead of each owning its own.
//
// A handle is a value: copying it is safe across threads and the block lives as long as any
// handle to it, so a record may outlive the index it came from. The empty text holds no block.

#include <fmt/core.h>

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace kelm::util {

class SharedText {
 public:
  SharedText() noexcept = default;
  SharedText(std::string_view text);  // NOLINT(google-explicit-constructor): a text stands for its value
  SharedText(const std::string& text) : SharedText(std::string_view(text)) {}
  SharedText(const char* text) : SharedText(std::string_view(text)) {}
  SharedText(const SharedText& other) noexcept : block_(other.block_) { retain(); }
  SharedText(SharedText&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  SharedText& operator=(const SharedText& other) noexcept {
    SharedText(other).swap(*this);
    return *this;
  }
  SharedText& operator=(SharedText&& other) noexcept {
    SharedText(std::move(other)).swap(*this);
    return *this;
  }
  ~SharedText() { release(); }

  // A text for the whole run of the process (a fixed name many records hold): its block is never
  // counted nor freed, so threads that copy it do not contend for its count.
  [[nodiscard]] static SharedText lasting(std::string_view text);

  // The text, sharing the block of an equal text this thread made with `recent` lately (a small
  // cache by hash): readers that rebuild many records of one file get one block per text, and
  // the walk that records millions of keys and values gets one per word it meets often.
  [[nodiscard]] static SharedText recent(std::string_view text);

  // The empty text's view points at a zero-length text, never at null, as a string's does:
  // its bytes may be copied like any other's.
  [[nodiscard]] std::string_view view() const noexcept {
    return block_ == nullptr ? std::string_view("", 0) : std::string_view(block_->text, block_->size);
  }
  operator std::string_view() const noexcept { return view(); }  // NOLINT(google-explicit-constructor)
  [[nodiscard]] const char* data() const noexcept { return block_ == nullptr ? "" : block_->text; }
  [[nodiscard]] const char* c_str() const noexcept { return data(); }
  [[nodiscard]] std::size_t size() const noexcept { return block_ == nullptr ? 0 : block_->size; }
  [[nodiscard]] bool empty() const noexcept { return block_ == nullptr; }
  [[nodiscard]] std::string str() const { return std::string(view()); }

  void swap(SharedText& other) noexcept { std::swap(block_, other.block_); }

  friend bool operator==(const SharedText& a, const SharedText& b) noexcept {
    return a.block_ == b.block_ || a.view() == b.view();
  }
  friend std::strong_ordering operator<=>(const SharedText& a, const SharedText& b) noexcept {
    return a.view() <=> b.view();
  }
  friend bool operator==(const SharedText& a, std::string_view b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const SharedText& a, std::string_view b) noexcept { return a.view() <=> b; }
  friend bool operator==(const SharedText& a, const std::string& b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const SharedText& a, const std::string& b) noexcept {
    return a.view() <=> std::string_view(b);
  }
  friend bool operator==(const SharedText& a, const char* b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const SharedText& a, const char* b) noexcept {
    return a.view() <=> std::string_view(b);
  }

  // JSON writers take the text as a string.
  template <typename Json>
  friend void to_json(Json& out, const SharedText& text) {
    out = text.view();
  }

 private:
  struct Block {
    std::atomic<std::uint32_t> refs;
    std::uint32_t size;
    char text[1];  // `size` bytes and a terminating zero
  };

  static constexpr std::uint32_t kLasting = UINT32_MAX;

  void retain() const noexcept {
    if (block_ != nullptr && block_->refs.load(std::memory_order_relaxed) != kLasting) {
      block_->refs.fetch_add(1, std::memory_order_relaxed);
    }
  }
  void release() noexcept;

  Block* block_ = nullptr;
};

std::ostream& operator<<(std::ostream& out, const SharedText& text);

}  // namespace kelm::util

template <>
struct std::hash<kelm::util::SharedText> {
  std::size_t operator()(const kelm::util::SharedText& text) const noexcept {
    return std::hash<std::string_view>{}(text.view());
  }
};

template <>
struct fmt::formatter<kelm::util::SharedText> : fmt::formatter<std::string_view> {
  template <typename Context>
  auto format(const kelm::util::SharedText& text, Context& context) const {
    return fmt::formatter<std::string_view>::format(text.view(), context);
  }
};
