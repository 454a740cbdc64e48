// The program's one checksum: CRC-32 as zlib, PKZIP and PNG compute it
// (reflected polynomial 0xEDB88320, initial value and final XOR 0xFFFFFFFF),
// over a whole block in memory or continued block by block.
#ifndef MARIGOLD_CORE_CRC32_H_
#define MARIGOLD_CORE_CRC32_H_

#include <stddef.h>
#include <stdint.h>

// CRC-32 of the first |length| bytes at |bytes|; 0 for an empty block.
// Cannot fail.  Picks the fastest route the processor offers.
uint32_t Crc32(const void* bytes, size_t length);

// The CRC-32 of a block continued over |length| more bytes: |crc| is the
// CRC-32 of what came before (0 to start), so a file read in blocks gets
// the same value as Crc32 over the whole of it.
uint32_t Crc32Continue(uint32_t crc, const void* bytes, size_t length);

// The same value by each route on its own, for tests and benchmarks.
// One table lookup per byte: the definition the other routes must match.
uint32_t Crc32Reference(const void* bytes, size_t length);
// Sixteen bytes per step through sliced tables: the route on processors
// without carry-less multiplication.
uint32_t Crc32Sliced(const void* bytes, size_t length);
// The processor's CRC instructions (carry-less multiply folding on x86-64,
// CRC32 on ARMv8); call only when Crc32FoldingAvailable().
uint32_t Crc32Folded(const void* bytes, size_t length);
// True when the processor has them (x86-64: PCLMULQDQ and SSE4.1).
bool Crc32FoldingAvailable();

#endif  // MARIGOLD_CORE_CRC32_H_
