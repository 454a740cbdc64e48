// Hints to the system about the memory of raw blocks.
#ifndef MARIGOLD_PLATFORM_MEMORY_H_
#define MARIGOLD_PLATFORM_MEMORY_H_

#include <stddef.h>

// Loading a large collection database touches some hundred megabytes
// once, and with ordinary pages every 4 KB of it costs a fault.  Called
// after every raw block is taken (|block|, |n| bytes) and with null and 0
// after every block is returned: asks the system to back the memory the
// heap has grown by, and the inside of a large block, with huge pages.
// A hint only; nothing fails when the system has none.
void AdviseHugePages(void* block, size_t n);
// The hints as a process starts: the next call sets the heap's growth
// step again and advises from the heap's end as it is then.
void ResetMemoryHints();

#endif  // MARIGOLD_PLATFORM_MEMORY_H_
