// CRC-32 by three routes that give the same value: one table lookup per
// byte (the definition), sixteen bytes per step through sliced tables, and
// the processor's own instructions (platform/simd.h: carry-less multiply
// folding on x86-64, the CRC32 instructions on ARMv8), which keep up with
// memory bandwidth.  Files are checksummed whole, so that route is what
// makes identification cost little more than reading the file; the sliced
// tables serve every other processor.
#include "core/crc32.h"

#include <string.h>

#include "platform/simd.h"

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;  // reflected form

// The processor's route needs one whole register of input; from there on
// it beats the sliced tables even for a single register.
constexpr size_t kFoldingMinimum = 16;

// Process-wide state of the checksum.
struct Crc32State {
  bool tables_built;        // the tables below hold their values
  bool use_folding;         // the processor has CRC instructions (simd.h)
  uint32_t table[16][256];  // [0]: one byte's step; [k]: a byte followed by
                            // k zero bytes, for the sliced route
};
Crc32State g_crc32;

void BuildTables() {
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t value = i;
    for (int bit = 0; bit < 8; bit++) {
      value = (value & 1) ? (value >> 1) ^ kPolynomial : value >> 1;
    }
    g_crc32.table[0][i] = value;
  }
  for (int k = 1; k < 16; k++) {
    for (int i = 0; i < 256; i++) {
      uint32_t previous = g_crc32.table[k - 1][i];
      g_crc32.table[k][i] = (previous >> 8) ^ g_crc32.table[0][previous & 0xFF];
    }
  }
  g_crc32.use_folding = simd::CrcInstructionsAvailable();
  g_crc32.tables_built = true;
}

inline void EnsureTables() {
  if (!g_crc32.tables_built) BuildTables();
}

// Advances the running value |crc| over |length| bytes, sixteen at a time.
// x86-64 and arm64 are little-endian, so byte 0 of a block is the low byte of its
// first word; it is followed by fifteen more bytes, hence table[15].
uint32_t SlicedUpdate(uint32_t crc, const unsigned char* p, size_t length) {
  const uint32_t(*t)[256] = g_crc32.table;
  while (length >= 16) {
    uint32_t w0, w1, w2, w3;
    memcpy(&w0, p, 4);
    memcpy(&w1, p + 4, 4);
    memcpy(&w2, p + 8, 4);
    memcpy(&w3, p + 12, 4);
    w0 ^= crc;
    crc = t[15][w0 & 0xFF] ^ t[14][(w0 >> 8) & 0xFF] ^
          t[13][(w0 >> 16) & 0xFF] ^ t[12][w0 >> 24] ^
          t[11][w1 & 0xFF] ^ t[10][(w1 >> 8) & 0xFF] ^
          t[9][(w1 >> 16) & 0xFF] ^ t[8][w1 >> 24] ^
          t[7][w2 & 0xFF] ^ t[6][(w2 >> 8) & 0xFF] ^
          t[5][(w2 >> 16) & 0xFF] ^ t[4][w2 >> 24] ^
          t[3][w3 & 0xFF] ^ t[2][(w3 >> 8) & 0xFF] ^
          t[1][(w3 >> 16) & 0xFF] ^ t[0][w3 >> 24];
    p += 16;
    length -= 16;
  }
  // Short names are hashed with this too, so the tail also goes four bytes
  // at a time rather than one.
  while (length >= 4) {
    uint32_t w;
    memcpy(&w, p, 4);
    w ^= crc;
    crc = t[3][w & 0xFF] ^ t[2][(w >> 8) & 0xFF] ^ t[1][(w >> 16) & 0xFF] ^
          t[0][w >> 24];
    p += 4;
    length -= 4;
  }
  while (length-- > 0) crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
  return crc;
}

}  // namespace

uint32_t Crc32(const void* bytes, size_t length) {
  EnsureTables();
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  if (g_crc32.use_folding && length >= kFoldingMinimum) {
    return ~simd::CrcInstructionsUpdate(0xFFFFFFFFu, p, length);
  }
  return ~SlicedUpdate(0xFFFFFFFFu, p, length);
}

uint32_t Crc32Continue(uint32_t crc, const void* bytes, size_t length) {
  EnsureTables();
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  if (g_crc32.use_folding && length >= kFoldingMinimum) return ~simd::CrcInstructionsUpdate(~crc, p, length);
  return ~SlicedUpdate(~crc, p, length);
}

uint32_t Crc32Reference(const void* bytes, size_t length) {
  EnsureTables();
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; i++) {
    crc = (crc >> 8) ^ g_crc32.table[0][(crc ^ p[i]) & 0xFF];
  }
  return crc ^ 0xFFFFFFFFu;
}

uint32_t Crc32Sliced(const void* bytes, size_t length) {
  EnsureTables();
  return ~SlicedUpdate(0xFFFFFFFFu, static_cast<const unsigned char*>(bytes),
                       length);
}

uint32_t Crc32Folded(const void* bytes, size_t length) {
  EnsureTables();
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  if (length < kFoldingMinimum) return ~SlicedUpdate(0xFFFFFFFFu, p, length);
  return ~simd::CrcInstructionsUpdate(0xFFFFFFFFu, p, length);
}

bool Crc32FoldingAvailable() {
  EnsureTables();
  return g_crc32.use_folding;
}
