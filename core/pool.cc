// Raw blocks, the chunked pool, string lists and bit sets.
#include "core/pool.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "core/log.h"

RawStats g_raw_stats = {UINTPTR_MAX, 0, 0, nullptr};
minimem_buffer* g_pool = nullptr;

namespace {

// Every raw block carries its size in front of it, so that a free knows
// how many bytes leave the statistics.  The header keeps the block itself
// aligned for any object.
constexpr size_t kAlign = alignof(max_align_t);
constexpr size_t kRawHeader = (sizeof(size_t) + kAlign - 1) / kAlign * kAlign;

// Every pool block starts with a link to the next older block.
constexpr size_t kLink = sizeof(void*);
// Padding that makes the byte behind a fresh block's link aligned; raw
// blocks themselves are aligned.
constexpr size_t kFreshPad = (kAlign - kLink % kAlign) % kAlign;
// The pool header sits behind the first chunk's link.
constexpr size_t kHeaderSpace = kLink + sizeof(minimem_buffer);

static_assert(kLink % alignof(minimem_buffer) == 0,
              "the pool header must be aligned behind the link");

size_t* RawHeaderOf(void* block) {
  return reinterpret_cast<size_t*>(static_cast<char*>(block) - kRawHeader);
}

size_t RawSizeOf(void* block) { return *RawHeaderOf(block); }

[[noreturn]] void OutOfMemory(size_t n) {
  FatalError("Can't allocate %d bytes of memory", static_cast<int>(n));
}

// A new block of |size| bytes linked in front of the chain.
char* NewPoolBlock(minimem_buffer* pool, size_t size) {
  char* block = static_cast<char*>(RawAlloc(size));
  *reinterpret_cast<void**>(block) = pool->head;
  pool->head = block;
  return block;
}

// |n| plus |extra| bytes, or a fatal error when the sum cannot be formed.
size_t AddChecked(size_t n, size_t extra) {
  if (n > SIZE_MAX - extra) OutOfMemory(n);
  return n + extra;
}

// Bytes from |p| to the next aligned address.
size_t AlignPad(const void* p) {
  return (kAlign - reinterpret_cast<uintptr_t>(p) % kAlign) % kAlign;
}

// The common part of the two allocations once the current chunk cannot
// serve the request: |pad| bytes behind a fresh block's link are skipped
// before the |n| bytes handed out.
void* AllocOutsideChunk(minimem_buffer* pool, size_t n, size_t pad) {
  size_t need = AddChecked(n, pad);
  size_t block_size = AddChecked(need, kLink);
  if (static_cast<ptrdiff_t>(pool->free) > static_cast<ptrdiff_t>(pool->waste) ||
      block_size > pool->chunk_size) {
    // A dedicated block: the current chunk keeps serving small requests.
    char* block = NewPoolBlock(pool, block_size);
    return block + kLink + pad;
  }
  // A fresh chunk; the small rest of the old one is abandoned.
  char* block = NewPoolBlock(pool, pool->chunk_size);
  char* result = block + kLink + pad;
  pool->current = result + n;
  pool->free = pool->chunk_size - kLink - need;
  return result;
}

}  // namespace

void* RawAlloc(size_t n) {
  void* raw = malloc(AddChecked(n, kRawHeader));
  if (raw == nullptr) OutOfMemory(n);
  if (g_raw_stats.block_hint) g_raw_stats.block_hint(raw, n + kRawHeader);
  *static_cast<size_t*>(raw) = n;
  void* block = static_cast<char*>(raw) + kRawHeader;
  uintptr_t address = reinterpret_cast<uintptr_t>(block);
  if (address < g_raw_stats.lowest_address) {
    g_raw_stats.lowest_address = address;
  } else if (address > g_raw_stats.highest_end) {
    g_raw_stats.highest_end = address + n;
  }
  g_raw_stats.live_bytes += static_cast<int64_t>(n);
  return block;
}

void RawFree(void* block) {
  if (block == nullptr) return;
  g_raw_stats.live_bytes -= static_cast<int64_t>(RawSizeOf(block));
  free(RawHeaderOf(block));
  if (g_raw_stats.block_hint) g_raw_stats.block_hint(nullptr, 0);
}

void* RawResize(void* block, size_t n) {
  if (block == nullptr) return RawAlloc(n);
  // This allocator always knows a block's size, so the ordinary heap's
  // resize is never needed.
  size_t old_size = RawSizeOf(block);
  g_raw_stats.live_bytes -= static_cast<int64_t>(old_size);
  void* fresh = RawAlloc(n);
  memcpy(fresh, block, n < old_size ? n : old_size);
  free(RawHeaderOf(block));
  if (g_raw_stats.block_hint) g_raw_stats.block_hint(nullptr, 0);
  return fresh;
}

void MemoryStatistics(int level) {
  // The span is only meaningful once some block has raised the highest end
  // above the lowest address; it is capped to what the format can show.
  uintptr_t span = 0;
  if (g_raw_stats.highest_end > g_raw_stats.lowest_address) {
    span = g_raw_stats.highest_end - g_raw_stats.lowest_address;
    if (span > INT32_MAX) span = INT32_MAX;
  }
  int64_t live = g_raw_stats.live_bytes;
  if (live > INT32_MAX) live = INT32_MAX;
  LogMessage(level, "Memory used: %d  %d\n", static_cast<int>(span), static_cast<int>(live));
}

minimem_buffer* mm_create(size_t chunk_size, size_t waste) {
  if (chunk_size < 1024) FatalError("Minimum size for minimem_buffer is 1024");
  char* chunk = static_cast<char*>(RawAlloc(chunk_size));
  *reinterpret_cast<void**>(chunk) = nullptr;
  minimem_buffer* pool = reinterpret_cast<minimem_buffer*>(chunk + kLink);
  pool->head = chunk;
  pool->current = chunk + kHeaderSpace;
  pool->chunk_size = chunk_size;
  pool->free = chunk_size - kHeaderSpace;
  pool->waste = waste;
  return pool;
}

void* mm_alloc(minimem_buffer* pool, size_t n) {
  if (pool->free >= n) {
    char* result = pool->current;
    pool->current += n;
    pool->free -= n;
    return result;
  }
  return AllocOutsideChunk(pool, n, 0);
}

void* mm_alloc_aligned(minimem_buffer* pool, size_t n) {
  size_t pad = AlignPad(pool->current);
  if (pool->free >= pad && pool->free - pad >= n) {
    char* result = pool->current + pad;
    pool->current = result + n;
    pool->free -= pad + n;
    return result;
  }
  return AllocOutsideChunk(pool, n, kFreshPad);
}

void* mm_alloc_copy(minimem_buffer* pool, const void* data, size_t n) {
  void* copy = mm_alloc(pool, n);
  if (n > 0) memcpy(copy, data, n);
  return copy;
}

char* mm_strdup(minimem_buffer* pool, const char* text) {
  return static_cast<char*>(mm_alloc_copy(pool, text, strlen(text) + 1));
}

void mm_destroy(minimem_buffer* pool) {
  // The header lives in the oldest block, which is freed last.
  void* block = pool->head;
  while (block != nullptr) {
    void* older = *static_cast<void**>(block);
    RawFree(block);
    block = older;
  }
}

void mm_debug(minimem_buffer* pool) {
  LogMessage(kLogOnly, "mm_debug (m = %p)\n", static_cast<void*>(pool));
  LogMessage(kLogOnly, "Base %p  Current %p  size %d  free %d  waste %d\n", pool->head,
             static_cast<void*>(pool->current), static_cast<int>(pool->chunk_size),
             static_cast<int>(pool->free), static_cast<int>(pool->waste));
  for (void* block = pool->head; block != nullptr;
       block = *static_cast<void**>(block)) {
    LogMessage(kLogOnly, "%p  %d\n", block, static_cast<int>(RawSizeOf(block)));
  }
}

StringList* StringList::Create(minimem_buffer* pool, int32_t capacity) {
  if (capacity < 2) capacity = 2;  // smaller lists would never grow
  StringList* list =
      static_cast<StringList*>(mm_alloc_aligned(pool, sizeof(StringList)));
  list->items = static_cast<char**>(
      mm_alloc_aligned(pool, sizeof(char*) * static_cast<size_t>(capacity)));
  list->count = 0;
  list->capacity = capacity;
  list->pool = pool;
  list->storage = nullptr;
  list->storage_left = 0;
  return list;
}

namespace {

// Makes room for one more entry; an outgrown items array becomes the
// list's spare storage, so growing wastes no pool memory.
void GrowIfFull(StringList* list) {
  if (list->count < list->capacity) return;
  char** old_items = list->items;
  size_t old_bytes = sizeof(char*) * static_cast<size_t>(list->capacity);
  int64_t grown = static_cast<int64_t>(list->capacity) * 3 / 2;
  if (grown > INT32_MAX) OutOfMemory(old_bytes);
  list->storage = reinterpret_cast<char*>(old_items);
  list->storage_left = old_bytes;
  list->capacity = static_cast<int32_t>(grown);
  list->items = static_cast<char**>(mm_alloc_aligned(
      list->pool, sizeof(char*) * static_cast<size_t>(list->capacity)));
  memcpy(list->items, old_items, old_bytes);
}

char* Append(StringList* list, char* copy) {
  list->items[list->count++] = copy;
  return copy;
}

}  // namespace

char* StringList::AddBytes(StringList* list, const void* data, size_t n) {
  GrowIfFull(list);
  char* copy;
  if (n > list->storage_left) {
    copy = static_cast<char*>(mm_alloc_copy(list->pool, data, n));
  } else {
    copy = list->storage;
    if (n > 0) memcpy(copy, data, n);
    list->storage += n;
    list->storage_left -= n;
  }
  return Append(list, copy);
}

char* StringList::Add(StringList* list, const char* text) {
  return AddBytes(list, text, strlen(text) + 1);
}

char* StringList::AddRecord(StringList* list, const void* data, size_t n) {
  GrowIfFull(list);
  char* copy;
  size_t pad = list->storage_left > 0 ? AlignPad(list->storage) : 0;
  if (list->storage_left >= pad && list->storage_left - pad >= n &&
      list->storage_left > 0) {
    copy = list->storage + pad;
    list->storage = copy + n;
    list->storage_left -= pad + n;
  } else {
    copy = static_cast<char*>(mm_alloc_aligned(list->pool, n));
  }
  if (n > 0) memcpy(copy, data, n);
  return Append(list, copy);
}

unsigned char* BitSet::Create(minimem_buffer* pool, int bits) {
  if (bits < 0) bits = 0;
  size_t bytes = static_cast<size_t>(bits) / 8;
  if (bits == 0 || bits % 8 != 0) bytes++;
  unsigned char* set = static_cast<unsigned char*>(mm_alloc(pool, bytes));
  memset(set, 0, bytes);
  return set;
}

int BitSet::Test(const unsigned char* set, int i) {
  return (set[i / 8] >> (i % 8)) & 1;
}

void BitSet::Set(unsigned char* set, int i) {
  set[i / 8] = static_cast<unsigned char>(set[i / 8] | (1u << (i % 8)));
}

void BitSet::Clear(unsigned char* set, int i) {
  set[i / 8] = static_cast<unsigned char>(set[i / 8] & ~(1u << (i % 8)));
}

int CompareInt32(int32_t a, int32_t b) {
  if (a > b) return 1;
  if (a < b) return -1;
  return 0;
}
