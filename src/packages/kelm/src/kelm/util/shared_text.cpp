#include "kelm/util/shared_text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <new>
#include <ostream>
#include <vector>

#include "kelm/util/assert.h"

namespace kelm::util {

SharedText::SharedText(std::string_view text) {
  if (text.empty()) return;
  KELM_ASSERT(text.size() < UINT32_MAX, "a shared text is shorter than 4 GiB");
  // The block is built whole, so short texts still get its full size.
  void* memory = ::operator new(std::max(sizeof(Block), offsetof(Block, text) + text.size() + 1));
  block_ = ::new (memory) Block{{1}, static_cast<std::uint32_t>(text.size()), {}};
  std::memcpy(block_->text, text.data(), text.size());
  block_->text[text.size()] = '\0';
}

SharedText SharedText::lasting(std::string_view text) {
  SharedText made(text);
  if (made.block_ == nullptr) return made;
  made.block_->refs.store(kLasting, std::memory_order_relaxed);
  // Handles drop a lasting block without freeing it; this list keeps it reachable to the end.
  static std::mutex mutex;
  static auto* const kept = new std::vector<const void*>();
  const std::lock_guard lock(mutex);
  kept->push_back(made.block_);
  return made;
}

SharedText SharedText::recent(std::string_view text) {
  if (text.empty()) return {};
  // A miss replaces its slot, so the cache never grows; it keeps at most one block per slot
  // alive until the thread ends.
  constexpr std::size_t kSlots = 4096;
  thread_local std::array<SharedText, kSlots> slots;
  SharedText& slot = slots[std::hash<std::string_view>{}(text) % kSlots];
  if (slot.view() != text) slot = SharedText(text);
  return slot;
}

void SharedText::release() noexcept {
  if (block_ == nullptr) return;
  if (block_->refs.load(std::memory_order_relaxed) != kLasting &&
      block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    block_->~Block();
    ::operator delete(block_);
  }
  block_ = nullptr;
}

std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.view(); }

}  // namespace kelm::util
