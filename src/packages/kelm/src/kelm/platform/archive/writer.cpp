#include "kelm/platform/archive/writer.h"

#include <algorithm>
#include <cstring>

namespace kelm::platform::archive {
namespace {

constexpr std::size_t kFlushBytes = 1 << 16;

// The slot a text longer than the 8 inline bytes may share. Its length and three 8-byte words (start, middle, end) tell
// paths, ids and keys apart well enough; a collision only costs writing a text twice, and a
// full hash of every text was a large part of writing an archive.
std::size_t recent_slot(std::string_view text, std::size_t slots) {
  std::uint64_t head;
  std::uint64_t middle;
  std::uint64_t tail;
  std::memcpy(&head, text.data(), 8);
  std::memcpy(&middle, text.data() + (text.size() - 8) / 2, 8);
  std::memcpy(&tail, text.data() + text.size() - 8, 8);
  std::uint64_t h = (head * 0x9E3779B97F4A7C15ULL) ^ (middle * 0xC2B2AE3D27D4EB4FULL) ^ ((tail + text.size()) * 0x165667B19E3779F9ULL);
  h ^= h >> 29;
  return static_cast<std::size_t>(h % slots);
}

}  // namespace

ArchiveWriter::ArchiveWriter(ByteSink& sink) : sink_(sink) { buffer_.reserve(kFlushBytes); }

void ArchiveWriter::write_text(std::string_view text) {
  if (text.size() > kMaxTextBytes) {
    fail("text of " + std::to_string(text.size()) + " bytes is too long for an archive");
    refs_.push_back(position_);
    return;
  }
  Recent& slot = recent_[recent_slot(text, recent_.size())];
  if (slot.text.size() == text.size() && slot.text == text) {
    refs_.push_back(slot.position);
    return;
  }
  slot = Recent{text, position_};
  refs_.push_back(position_);
  put({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void ArchiveWriter::emit_text(std::string_view text, std::uint8_t* out, std::uint64_t at, std::size_t& cursor) {
  if (text.size() <= kTextSize) {
    std::memset(out, 0xFF, kTextSize);
    std::memcpy(out, text.data(), text.size());
    return;
  }
  const auto length = static_cast<std::uint32_t>(text.size());
  out[0] = static_cast<std::uint8_t>(0x80 | (length & 0x3F));
  out[1] = static_cast<std::uint8_t>(length >> 6);
  out[2] = static_cast<std::uint8_t>(length >> 14);
  out[3] = static_cast<std::uint8_t>(length >> 22);
  emit_offset(out + 4, at, refs_[cursor++]);  // relative to the field itself
}

void ArchiveWriter::emit_offset(std::uint8_t* out, std::uint64_t at, std::uint64_t target) {
  // Both positions lie below kMaxArchiveBytes while the write is valid, so the difference fits.
  const auto relative = static_cast<std::int32_t>(static_cast<std::int64_t>(target) - static_cast<std::int64_t>(at));
  std::memcpy(out, &relative, 4);
}

void ArchiveWriter::pad_to(std::size_t align) {
  static constexpr std::uint8_t kZeros[16] = {};
  const std::uint64_t gap = align_up(position_, align) - position_;
  put({kZeros, static_cast<std::size_t>(gap)});
}

void ArchiveWriter::advance(std::size_t size) {
  position_ += size;
  if (position_ > kMaxArchiveBytes) fail("archive exceeds " + std::to_string(kMaxArchiveBytes) + " bytes");
}

void ArchiveWriter::put(std::span<const std::uint8_t> bytes) {
  advance(bytes.size());
  if (!error_.empty()) return;
  if (buffer_.size() + bytes.size() > kFlushBytes) flush();
  if (bytes.size() >= kFlushBytes) {
    if (auto written = sink_.write(bytes); !written) fail(written.error());
    return;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::uint8_t* ArchiveWriter::claim(std::size_t size) {
  // After an error the room is still given, so that the caller's fill has somewhere to go;
  // flush drops it.
  advance(size);
  if (buffer_.size() + size > kFlushBytes) flush();
  const std::size_t at = buffer_.size();
  buffer_.resize(at + size);
  return buffer_.data() + at;
}

void ArchiveWriter::flush() {
  if (buffer_.empty()) return;
  if (error_.empty()) {
    if (auto written = sink_.write(buffer_); !written) fail(written.error());
  }
  buffer_.clear();
}

void ArchiveWriter::fail(std::string message) {
  if (error_.empty()) error_ = std::move(message);
}

}  // namespace kelm::platform::archive
