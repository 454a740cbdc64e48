// CRC-32 by three routes that give the same value: one table lookup per
// byte (the definition), sixteen bytes per step through sliced tables, and
// carry-less multiply folding, which keeps up with memory bandwidth.  Files
// are checksummed whole, so the folding route is what makes identification
// cost little more than reading the file.
#include "core/crc32.h"

#include <immintrin.h>
#include <string.h>

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;  // reflected form

// The folding route needs one whole register of input; from there on it
// beats the sliced tables even for a single register.
constexpr size_t kFoldingMinimum = 16;

// Process-wide state of the checksum.
struct Crc32State {
  bool tables_built;        // the tables below hold their values
  bool use_folding;         // the processor has PCLMULQDQ and SSE4.1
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
  __builtin_cpu_init();
  g_crc32.use_folding =
      __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  g_crc32.tables_built = true;
}

inline void EnsureTables() {
  if (!g_crc32.tables_built) BuildTables();
}

// Advances the running value |crc| over |length| bytes, sixteen at a time.
// x86-64 is little-endian, so byte 0 of a block is the low byte of its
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

// Folding constants for the reflected polynomial: each is x^n mod P,
// bit-reflected and shifted left by one, for the distance n it moves a
// 64-bit half forward.  The low half of a register holds the earlier bytes,
// so it travels 64 bits further than the high half.
constexpr long long kFold512Low = 0x154442bd4;   // x^(512+32)
constexpr long long kFold512High = 0x1c6e41596;  // x^(512-32)
constexpr long long kFold128Low = 0x1751997d0;   // x^(128+32)
constexpr long long kFold128High = 0x0ccaa009e;  // x^(128-32)
constexpr long long kFold64 = 0x163cd6124;       // x^64
constexpr long long kPolyReflected = 0x1db710641;  // P, reflected, 33 bits
constexpr long long kBarrettMu = 0x1f7011641;      // x^64 / P, reflected

// pshufb masks for a byte shift by a run-time amount: 16 bytes from
// offset 16 + r shift right by r; from offset r, left by 16 - r.  0x80
// clears a byte.
alignas(16) constexpr unsigned char kShiftMasks[48] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0,    1,    2,    3,    4,    5,    6,    7,
    8,    9,    10,   11,   12,   13,   14,   15,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

// Moves |x| forward past the 128 or 512 bits that |k| stands for and adds
// |data|: the residue mod P is unchanged, the register stays 128 bits.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i x,
                                                            __m128i k,
                                                            __m128i data) {
  __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
  __m128i high = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), data);
}

inline __m128i Load(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Advances the running value |crc| over |length| >= 16 bytes.
__attribute__((target("pclmul,sse4.1"))) uint32_t FoldUpdate(
    uint32_t crc, const unsigned char* p, size_t length) {
  const __m128i k512 = _mm_set_epi64x(kFold512High, kFold512Low);
  const __m128i k128 = _mm_set_epi64x(kFold128High, kFold128Low);
  // XORing the running value into the first four bytes turns the rest into
  // a plain polynomial remainder with no initial value.
  __m128i x = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  p += 16;
  length -= 16;

  if (length >= 48) {
    // Four independent lanes hide the multiplier's latency.
    __m128i x1 = Load(p);
    __m128i x2 = Load(p + 16);
    __m128i x3 = Load(p + 32);
    p += 48;
    length -= 48;
    while (length >= 64) {
      x = Fold(x, k512, Load(p));
      x1 = Fold(x1, k512, Load(p + 16));
      x2 = Fold(x2, k512, Load(p + 32));
      x3 = Fold(x3, k512, Load(p + 48));
      p += 64;
      length -= 64;
    }
    x = Fold(x, k128, x1);
    x = Fold(x, k128, x2);
    x = Fold(x, k128, x3);
  }
  while (length >= 16) {
    x = Fold(x, k128, Load(p));
    p += 16;
    length -= 16;
  }
  if (length > 0) {
    // r bytes remain.  The last 16 bytes of the block are the register's
    // last 16 - r bytes and the r remaining ones; its first r bytes, as a
    // block of their own behind leading zeros, fold onto those.
    int r = static_cast<int>(length);
    __m128i right = Load(kShiftMasks + 16 + r);
    __m128i left = Load(kShiftMasks + r);
    __m128i head = _mm_shuffle_epi8(x, left);
    __m128i rest = _mm_shuffle_epi8(x, right);
    __m128i last = _mm_blendv_epi8(Load(p + r - 16), rest, left);
    x = Fold(head, k128, last);
  }

  // 128 bits to 96: the low half moves past the high one.
  const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
  __m128i t = _mm_clmulepi64_si128(x, k128, 0x10);
  x = _mm_xor_si128(_mm_srli_si128(x, 8), t);
  // 96 bits to 64.
  t = _mm_srli_si128(x, 4);
  x = _mm_clmulepi64_si128(_mm_and_si128(x, low32), _mm_set_epi64x(0, kFold64),
                           0x00);
  x = _mm_xor_si128(x, t);
  // Barrett reduction to the 32-bit remainder.
  const __m128i barrett = _mm_set_epi64x(kBarrettMu, kPolyReflected);
  t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), barrett, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
  x = _mm_xor_si128(x, t);
  return static_cast<uint32_t>(_mm_extract_epi32(x, 1));
}

}  // namespace

uint32_t Crc32(const void* bytes, size_t length) {
  EnsureTables();
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  if (g_crc32.use_folding && length >= kFoldingMinimum) {
    return ~FoldUpdate(0xFFFFFFFFu, p, length);
  }
  return ~SlicedUpdate(0xFFFFFFFFu, p, length);
}

uint32_t Crc32Continue(uint32_t crc, const void* bytes, size_t length) {
  EnsureTables();
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  if (g_crc32.use_folding && length >= kFoldingMinimum) return ~FoldUpdate(~crc, p, length);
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
  return ~FoldUpdate(0xFFFFFFFFu, p, length);
}

bool Crc32FoldingAvailable() {
  EnsureTables();
  return g_crc32.use_folding;
}
