#pragma once
// A read-only byte string that copies share: either owned (a vector moved in) or borrowed from
// a buffer that the handle keeps alive, such as a mapped file. Reading it never copies.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace kelm::util {

class SharedBytes {
 public:
  using value_type = std::uint8_t;

  SharedBytes() = default;
  SharedBytes(std::vector<std::uint8_t> bytes)  // NOLINT(google-explicit-constructor): bytes stand for their value
  {
    auto owned = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    bytes_ = std::span<const std::uint8_t>(*owned);
    keeper_ = std::move(owned);
  }
  SharedBytes(std::initializer_list<std::uint8_t> bytes) : SharedBytes(std::vector<std::uint8_t>(bytes)) {}
  // `bytes` lie inside whatever `keeper` holds.
  SharedBytes(std::span<const std::uint8_t> bytes, std::shared_ptr<const void> keeper)
      : bytes_(bytes), keeper_(std::move(keeper)) {}

  std::span<const std::uint8_t> view() const { return bytes_; }
  operator std::span<const std::uint8_t>() const { return bytes_; }  // NOLINT(google-explicit-constructor)
  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  auto begin() const { return bytes_.begin(); }
  auto end() const { return bytes_.end(); }
  // The first `n` bytes (at most all), sharing the same keeper.
  SharedBytes first(std::size_t n) const { return SharedBytes(bytes_.first(std::min(n, bytes_.size())), keeper_); }

  friend bool operator==(const SharedBytes& a, const SharedBytes& b) {
    return std::ranges::equal(a.bytes_, b.bytes_);
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::shared_ptr<const void> keeper_;
};

}  // namespace kelm::util
