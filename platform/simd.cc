// The processor's own CRC-32 instructions (see simd.h): carry-less
// multiply folding on x86-64, the CRC32 instructions on ARMv8; none
// elsewhere, where the sliced tables of core/crc32.cc serve.
#include "platform/simd.h"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__aarch64__)
#include <arm_acle.h>
#include <sys/auxv.h>
#endif

namespace simd {

#if defined(__x86_64__)

namespace {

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

bool CrcInstructionsAvailable() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

uint32_t CrcInstructionsUpdate(uint32_t crc, const unsigned char* p, size_t length) {
  return FoldUpdate(crc, p, length);
}

#elif defined(__aarch64__)

bool CrcInstructionsAvailable() { return (getauxval(AT_HWCAP) & HWCAP_CRC32) != 0; }

// Eight bytes per instruction; the instructions use this very polynomial
// (CRC32X, not the Castagnoli CRC32CX).
__attribute__((target("+crc"))) uint32_t CrcInstructionsUpdate(uint32_t crc,
                                                               const unsigned char* p,
                                                               size_t length) {
  while (length >= 8) {
    uint64_t word;
    memcpy(&word, p, 8);
    crc = __crc32d(crc, word);
    p += 8;
    length -= 8;
  }
  while (length-- > 0) crc = __crc32b(crc, *p++);
  return crc;
}

#else

bool CrcInstructionsAvailable() { return false; }

uint32_t CrcInstructionsUpdate(uint32_t crc, const unsigned char*, size_t) { return crc; }

#endif

}  // namespace simd
