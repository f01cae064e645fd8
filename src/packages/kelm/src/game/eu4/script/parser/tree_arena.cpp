#include "game/eu4/script/parser/tree_arena.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kelm::game::eu4::script::parser {

namespace {

// Tree bytes per source byte are about 2.4 over the base game; the first chunk is sized a little
// under that so that small files rarely leave much of it unused, and the next one from how far
// the parser got.
constexpr std::size_t kFirstChunkPerByte = 1;
constexpr std::size_t kMinChunk = 256;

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

// The stored-text table of this thread, reused from file to file: a slot belongs to the file
// whose number it holds, so a new file starts without clearing it.
struct ThreadTable {
  // Slots of {text, size, file}; a power of two of them.
  std::vector<unsigned char> storage;
  std::size_t capacity = 0;
  std::uint32_t next_file = 0;
};

thread_local ThreadTable thread_table;
thread_local TreeArena* thread_building_arena = nullptr;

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

void TreeArena::add_chunk(std::size_t need) {
  std::size_t size = kMinChunk;
  if (chunks_ == nullptr) {
    size = text_size_ * kFirstChunkPerByte;
  } else if (read_ != nullptr && *read_ > 0 && *read_ < text_size_) {
    // What is left of the text is expected to need what the part read so far needed, with a
    // tenth more for slack.
    const std::size_t used = reserved_;
    const double rate = static_cast<double>(used) / static_cast<double>(*read_);
    size = static_cast<std::size_t>(rate * static_cast<double>(text_size_ - *read_) * 1.05);
  }
  size = std::max({size, need, kMinChunk});
  size = (size + 15) & ~std::size_t{15};
  auto* chunk = static_cast<Chunk*>(::operator new(sizeof(Chunk) + size));
  chunk->next = chunks_;
  chunk->size = size;
  chunks_ = chunk;
  reserved_ += sizeof(Chunk) + size;
  low_ = reinterpret_cast<char*>(chunk + 1);
  high_ = low_ + size;
}

char* TreeArena::take_text_bytes(std::size_t bytes) {
  if (static_cast<std::size_t>(high_ - low_) < bytes) add_chunk(bytes);
  high_ -= bytes;
  return high_;
}

const char* TreeArena::store_text(std::string_view text) {
  ThreadTable& t = thread_table;
  if (read_ == nullptr) {
    char* copy = take_text_bytes(text.size());
    std::memcpy(copy, text.data(), text.size());
    return copy;
  }
  if ((stored_texts_ + 1) * 2 > t.capacity) grow_table();
  auto* slots = reinterpret_cast<TextSlot*>(t.storage.data());
  const std::size_t mask = t.capacity - 1;
  for (std::size_t i = text_hash(text) & mask;; i = (i + 1) & mask) {
    TextSlot& s = slots[i];
    if (s.file != file_) {
      char* copy = take_text_bytes(text.size());
      std::memcpy(copy, text.data(), text.size());
      s = TextSlot{copy, static_cast<std::uint32_t>(text.size()), file_};
      ++stored_texts_;
      return copy;
    }
    if (s.size == text.size() && std::memcmp(s.text, text.data(), text.size()) == 0) return s.text;
  }
}

// Doubles the thread's table, keeping this file's texts; an earlier file's slots are dropped.
void TreeArena::grow_table() {
  ThreadTable& t = thread_table;
  const std::size_t old_capacity = t.capacity;
  std::vector<unsigned char> old = std::move(t.storage);
  t.capacity = std::max<std::size_t>(64, old_capacity * 2);
  t.storage.assign(t.capacity * sizeof(TextSlot), 0);
  auto* slots = reinterpret_cast<TextSlot*>(t.storage.data());
  // Slot file numbers start at zero, which no file uses while its table is live.
  const std::size_t mask = t.capacity - 1;
  const auto* old_slots = reinterpret_cast<const TextSlot*>(old.data());
  for (std::size_t k = 0; k < old_capacity; ++k) {
    const TextSlot& s = old_slots[k];
    if (s.file != file_) continue;
    std::size_t i = text_hash(std::string_view(s.text, s.size)) & mask;
    while (slots[i].file == file_) i = (i + 1) & mask;
    slots[i] = s;
  }
}

void TreeArena::track_progress(const std::size_t* read) {
  read_ = read;
  ThreadTable& t = thread_table;
  if (read != nullptr) {
    // File number zero marks an empty slot; on wrapping, the table starts over.
    if (++t.next_file == 0) {
      std::fill(t.storage.begin(), t.storage.end(), 0);
      t.next_file = 1;
    }
    file_ = t.next_file;
    stored_texts_ = 0;
    return;
  }
  if (t.capacity > kKeptSlots) {
    std::vector<unsigned char>().swap(t.storage);
    t.capacity = 0;
  }
}

}  // namespace kelm::game::eu4::script::parser
