// Huge-page hints on Linux with the GNU C library's allocator.
#include "platform/memory.h"

#include <malloc.h>
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The size of a huge page on x86-64, and the step the heap grows by:
// large, so that growth is rare, and every growth but the first few
// kilobytes is advised before it is touched.
constexpr uintptr_t kHugePage = 2u << 20;
constexpr size_t kHeapStep = 32u << 20;
constexpr uintptr_t kPage = 4096;

struct MemoryState {
  bool prepared;        // the heap's growth step is set
  uintptr_t advised;    // end of the heap as far as it has been advised
};
MemoryState g_memory = {false, 0};

void Advise(uintptr_t from, uintptr_t to) {
  from = (from + kPage - 1) & ~(kPage - 1);
  to &= ~(kPage - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace

void ResetMemoryHints() { g_memory = MemoryState{false, 0}; }

void AdviseHugePages(void* block, size_t n) {
  if (!g_memory.prepared) {
    g_memory.prepared = true;
    mallopt(M_TOP_PAD, static_cast<int>(kHeapStep));
    g_memory.advised = reinterpret_cast<uintptr_t>(sbrk(0));
  }
  // The heap grows at its end (and shrinks there when much is free at the
  // top); what it has grown by since the last call is not yet touched
  // except for the allocator's few bytes behind the newest block.
  uintptr_t top = reinterpret_cast<uintptr_t>(sbrk(0));
  if (top < g_memory.advised) g_memory.advised = top;
  if (top > g_memory.advised) {
    Advise(g_memory.advised, top);
    g_memory.advised = top;
  }
  // Large blocks get their own mappings; their whole huge pages count.
  if (block != nullptr && n >= 2 * kHugePage) {
    uintptr_t start = reinterpret_cast<uintptr_t>(block);
    uintptr_t from = (start + kHugePage - 1) & ~(kHugePage - 1);
    uintptr_t to = (start + n) & ~(kHugePage - 1);
    Advise(from, to);
  }
}
