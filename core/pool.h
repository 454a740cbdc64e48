// Raw memory blocks, the chunked memory pool, string lists and bit sets.
#ifndef MARIGOLD_CORE_POOL_H_
#define MARIGOLD_CORE_POOL_H_

#include <stddef.h>
#include <stdint.h>

// Raw blocks from the system allocator; they keep the memory statistics.
// Never return null: a block the system cannot supply is a fatal error.
void* RawAlloc(size_t n);
void RawFree(void* block);
void* RawResize(void* block, size_t n);
// Logs "Memory used: %d  %d\n" at |level|.
void MemoryStatistics(int level);

// Process-wide statistics of the raw blocks.
struct RawStats {
  uintptr_t lowest_address;  // lowest block address seen (all bits set at start)
  uintptr_t highest_end;     // highest block end seen (0 at start)
  int64_t live_bytes;        // bytes in blocks not yet freed (beyond 2 GB
                             // when a huge file is read whole)
  // Told of every raw block taken (|block|, |n| bytes) and, with null and
  // 0, of every block given back: platform/ sets the huge-page hint here
  // (ConnectPlatform).  Null: no hint.
  void (*block_hint)(void* block, size_t n);
};
extern RawStats g_raw_stats;

// A pool hands out memory by bumping a pointer inside large chunks and
// is freed only as a whole.  The header lives in the first chunk.
struct minimem_buffer {
  void* head;          // newest block of the chain; each block starts with a link
  char* current;       // next free byte in the current chunk
  size_t chunk_size;   // bytes per chunk, at least 1024
  size_t free;         // bytes left in the current chunk behind current
  size_t waste;        // largest chunk rest that may be abandoned
};

// Ends the program when |chunk_size| is below 1024.
minimem_buffer* mm_create(size_t chunk_size, size_t waste);
// Packed, unaligned bytes.
void* mm_alloc(minimem_buffer* pool, size_t n);
// Like mm_alloc, but the result is aligned for any object (pointer arrays,
// records): C++ objects must not live at misaligned addresses.
void* mm_alloc_aligned(minimem_buffer* pool, size_t n);
void* mm_alloc_copy(minimem_buffer* pool, const void* data, size_t n);
char* mm_strdup(minimem_buffer* pool, const char* text);
void mm_destroy(minimem_buffer* pool);
void mm_debug(minimem_buffer* pool);

// The pool that lives for the whole run.
extern minimem_buffer* g_pool;

// A growable array of byte strings or records copied into a pool.  Stored
// copies never move; callers read count and items directly.
struct StringList {
  char** items;         // pointers to the stored copies
  int32_t count;        // entries in use
  int32_t capacity;     // entries items can hold
  minimem_buffer* pool; // owner of the list and everything in it
  char* storage;        // next free byte of the spare storage area
  size_t storage_left;  // bytes left in the spare storage area

  // |capacity| must be at least 2.
  static StringList* Create(minimem_buffer* pool, int32_t capacity);
  // Returns the stored copy of the n bytes.
  static char* AddBytes(StringList* list, const void* data, size_t n);
  // Returns the stored copy of |text|, terminator included.
  static char* Add(StringList* list, const char* text);
  // Like AddBytes, for records that must be aligned (DirEntry and the like).
  static char* AddRecord(StringList* list, const void* data, size_t n);
};

// A plain array of bytes, bit i in byte i / 8 under mask 1 << (i % 8).
namespace BitSet {
unsigned char* Create(minimem_buffer* pool, int bits);  // all bits clear
int Test(const unsigned char* set, int i);
void Set(unsigned char* set, int i);
void Clear(unsigned char* set, int i);
}  // namespace BitSet

// 1 when a > b, -1 when a < b, 0 when equal.
int CompareInt32(int32_t a, int32_t b);

#endif  // MARIGOLD_CORE_POOL_H_
