#include "kelm/game/eu4/script/parser/tree_arena.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace kelm::game::eu4::script::parser {

namespace {

// Tree bytes per source byte are about 2.4 over the base game; the first chunk is sized a little
// under that so that small files rarely leave much of it unused, and the next one from how far
// the parser got.
constexpr std::size_t kFirstChunkPerByte = 1;
constexpr std::size_t kMinChunk = 256;
// No chunk is larger than this (with its header, under 128 KiB). Allocators hand larger blocks
// out from pages of their own (mimalloc's large pages, glibc's mmap threshold) that go back to the
// system or sit apart from the pages of other sizes once freed, so that the next file's chunk is
// fresh memory and every page of it faults in zeroed; with several threads parsing and the trees
// of a whole game held, that cost more than the arena saved. Chunks this size come from the
// allocator's ordinary pages and are reused file after file.
constexpr std::size_t kMaxChunk = (std::size_t{120} << 10);
// A request larger than this gets a chunk of its own instead of ending the current one early.
constexpr std::size_t kOwnChunkRequest = kMaxChunk / 4;

std::uint64_t load8(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Texts stored here are longer than 11 bytes: their first, middle and last eight bytes and their
// size tell nearly all of them apart.
std::uint64_t text_hash(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  std::uint64_t h = load8(p) * 0x9E3779B97F4A7C15ull;
  h ^= (load8(p + n / 2 - 4) + n) * 0xC2B2AE3D27D4EB4Full;
  h ^= load8(p + n - 8) * 0x165667B19E3779F9ull;
  return h ^ (h >> 31);
}

// The stored-text table of this thread, reused from file to file. Each file uses a prefix of it
// sized from the file and cleared when the file stores its first text, so that a small file's
// lookups stay within a few cache lines instead of spreading over the largest table any earlier
// file needed.
struct TextSlot {
  const char* text;  // null: empty
  std::uint32_t size;
  std::uint32_t hash;  // the hash's high half, which tells most unequal texts apart
};

thread_local std::vector<TextSlot> thread_table;
thread_local TreeArena* thread_building_arena = nullptr;

// About one long text in 50 source bytes is new to its file; a slot per 32 bytes keeps the
// table at most half full for nearly all files.
constexpr std::size_t kSourceBytesPerSlot = 32;
constexpr std::size_t kMinSlots = 64;
// Tables grown past this for one huge file are given back when it is done.
constexpr std::size_t kKeptSlots = std::size_t{1} << 15;

}  // namespace

TreeArena*& building_arena() { return thread_building_arena; }

TreeArena* TreeArena::create(std::size_t text_size) { return new TreeArena(text_size); }

TreeArena::~TreeArena() {
  for (Chunk* c = chunks_; c != nullptr;) {
    Chunk* next = c->next;
    ::operator delete(c);
    c = next;
  }
}

void TreeArena::release() {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

std::size_t TreeArena::next_chunk_size() const {
  if (chunks_ == nullptr) return std::min(text_size_ * kFirstChunkPerByte, kMaxChunk);
  if (read_ == nullptr || *read_ == 0 || *read_ >= text_size_) return kMinChunk;
  // What is left of the text is expected to need what the part read so far needed, with a
  // twentieth more for slack.
  const double rate = static_cast<double>(reserved_) / static_cast<double>(*read_);
  return std::min(static_cast<std::size_t>(rate * static_cast<double>(text_size_ - *read_) * 1.05), kMaxChunk);
}

char* TreeArena::add_chunk(std::size_t size) {
  size = (std::max(size, kMinChunk) + 15) & ~std::size_t{15};
  auto* chunk = static_cast<Chunk*>(::operator new(sizeof(Chunk) + size));
  chunk->next = chunks_;
  chunk->size = size;
  chunks_ = chunk;
  reserved_ += sizeof(Chunk) + size;
  return reinterpret_cast<char*>(chunk + 1);
}

void TreeArena::start_chunk(std::size_t need) {
  low_ = add_chunk(std::max(next_chunk_size(), need));
  high_ = low_ + chunks_->size;
}

void* TreeArena::allocate_past_chunk(std::size_t bytes) {
  if (bytes > kOwnChunkRequest) return add_chunk(bytes);
  start_chunk(bytes);
  void* p = low_;
  low_ += bytes;
  return p;
}

char* TreeArena::take_text_bytes(std::size_t bytes) {
  if (static_cast<std::size_t>(high_ - low_) < bytes) {
    if (bytes > kOwnChunkRequest) return add_chunk(bytes);
    start_chunk(bytes);
  }
  high_ -= bytes;
  return high_;
}

const char* TreeArena::store_text(std::string_view text) {
  if (read_ == nullptr) {
    char* copy = take_text_bytes(text.size());
    std::memcpy(copy, text.data(), text.size());
    return copy;
  }
  if (table_slots_ == 0) resize_table(std::bit_ceil(std::clamp(text_size_ / kSourceBytesPerSlot, kMinSlots, kKeptSlots)));
  if ((stored_texts_ + 1) * 2 > table_slots_) resize_table(table_slots_ * 2);
  TextSlot* slots = thread_table.data();
  const std::uint64_t hash = text_hash(text);
  const auto high = static_cast<std::uint32_t>(hash >> 32);
  const std::size_t mask = table_slots_ - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    TextSlot& s = slots[i];
    if (s.text == nullptr) {
      char* copy = take_text_bytes(text.size());
      std::memcpy(copy, text.data(), text.size());
      s = TextSlot{copy, static_cast<std::uint32_t>(text.size()), high};
      ++stored_texts_;
      return copy;
    }
    if (s.hash == high && s.size == text.size() && std::memcmp(s.text, text.data(), text.size()) == 0) return s.text;
  }
}

// Makes the first `slots` of the thread's table this file's, keeping the texts it stored so far.
void TreeArena::resize_table(std::size_t slots) {
  std::vector<TextSlot>& table = thread_table;
  std::vector<TextSlot> old;
  if (stored_texts_ != 0) old.assign(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(table_slots_));
  if (table.size() < slots) table.resize(slots);
  std::fill_n(table.begin(), slots, TextSlot{});
  table_slots_ = slots;
  const std::size_t mask = slots - 1;
  for (const TextSlot& s : old) {
    if (s.text == nullptr) continue;
    std::size_t i = text_hash(std::string_view(s.text, s.size)) & mask;
    while (table[i].text != nullptr) i = (i + 1) & mask;
    table[i] = s;
  }
}

void TreeArena::track_progress(const std::size_t* read) {
  read_ = read;
  stored_texts_ = 0;
  table_slots_ = 0;
  if (read == nullptr && thread_table.size() > kKeptSlots) std::vector<TextSlot>().swap(thread_table);
}

}  // namespace kelm::game::eu4::script::parser
