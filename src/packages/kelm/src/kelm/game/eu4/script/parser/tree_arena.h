#pragma once
// The memory of a parsed file's nodes below its top level: block runs, texts too long to sit in
// their node and boxed ranges, taken from a few large chunks by moving a pointer. Building a
// file's tree was mostly a million small allocations, and dropping it as many frees; now each
// top-level block holds a reference to its file's arena, and the last one dropped frees the
// chunks without walking the tree.
//
// A node that lives in an arena is marked so and frees nothing itself; it is only ever reached
// through the top-level block that keeps the arena alive, and it is never moved out of it (the
// tree gives its statements only as const). A copy of such a node is made on the heap as usual,
// so copies own their memory and outlive the arena.
//
// A text repeated within a file (a trigger's long key, a modifier named again and again) is
// stored once: texts in an arena are never written after they are made.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kelm::game::eu4::script::parser {

class TreeArena {
 public:
  // An arena holding the parser's reference, for a text of `text_size` bytes, the first chunk
  // sized from it.
  static TreeArena* create(std::size_t text_size);

  TreeArena(const TreeArena&) = delete;
  TreeArena& operator=(const TreeArena&) = delete;

  void retain() { refs_.fetch_add(1, std::memory_order_relaxed); }
  // Drops one reference; the last frees the arena and everything in it.
  void release();

  // `bytes` at 4-byte alignment (the nodes' alignment).
  void* allocate(std::size_t bytes) {
    bytes = (bytes + 3) & ~std::size_t{3};
    if (static_cast<std::size_t>(high_ - low_) < bytes) return allocate_past_chunk(bytes);
    void* p = low_;
    low_ += bytes;
    return p;
  }
  // A copy of `text` in the arena, shared with every equal text stored before.
  const char* store_text(std::string_view text);

  // While a parser builds: how far it has read, so that a new chunk is sized for what is left.
  // The parser clears it (null) when it is done, which also drops the table of stored texts.
  void track_progress(const std::size_t* read);

  // Bytes taken from the allocator, all chunks together.
  std::size_t reserved_bytes() const { return reserved_; }

 private:
  struct Chunk {
    Chunk* next;
    std::size_t size;
  };
  explicit TreeArena(std::size_t text_size) : text_size_(text_size) {}
  ~TreeArena();

  std::size_t next_chunk_size() const;
  // Links a new chunk of at least `size` bytes and returns its first byte.
  char* add_chunk(std::size_t size);
  // Makes a new chunk of at least `need` bytes the one allocations are taken from.
  void start_chunk(std::size_t need);
  // A request that does not fit what is left of the current chunk.
  void* allocate_past_chunk(std::size_t bytes);
  char* take_text_bytes(std::size_t bytes);
  void resize_table(std::size_t slots);

  std::atomic<std::uint32_t> refs_{1};
  // Runs are taken from the low end of the newest chunk and texts from its high end, so that
  // neither pads the other to alignment.
  char* low_ = nullptr;
  char* high_ = nullptr;
  Chunk* chunks_ = nullptr;
  std::size_t reserved_ = 0;
  std::size_t text_size_;
  const std::size_t* read_ = nullptr;
  // Slots of the thread's table this file uses (none before it stores its first text).
  std::size_t table_slots_ = 0;
  std::size_t stored_texts_ = 0;
};

// The arena that the nodes being built on this thread take their memory from; null while the
// nodes built are to own theirs (a tree's top level, copies, trees not made by the parser).
TreeArena*& building_arena();

}  // namespace kelm::game::eu4::script::parser
