// The processor's vector instructions behind one small interface: sixteen
// bytes at a time with SSE2 on x86-64, the same operations as plain loops
// elsewhere (an arm64 NAS, a Raspberry Pi), which compilers turn into
// their own vector code.  The only place a reader of names and CSV lines
// meets the processor; a leaf that every folder may include.
#ifndef MARIGOLD_PLATFORM_SIMD_H_
#define MARIGOLD_PLATFORM_SIMD_H_

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace simd {

#if defined(__SSE2__)

using Bytes = __m128i;  // sixteen bytes

inline Bytes Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store(void* p, Bytes v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
inline Bytes Splat(unsigned char c) { return _mm_set1_epi8(static_cast<char>(c)); }
inline Bytes Zero() { return _mm_setzero_si128(); }
// 0xFF in every byte where the condition holds, 0 elsewhere.
inline Bytes Equal(Bytes a, Bytes b) { return _mm_cmpeq_epi8(a, b); }
inline Bytes GreaterSigned(Bytes a, Bytes b) { return _mm_cmpgt_epi8(a, b); }
inline Bytes Or(Bytes a, Bytes b) { return _mm_or_si128(a, b); }
inline Bytes And(Bytes a, Bytes b) { return _mm_and_si128(a, b); }
inline Bytes Xor(Bytes a, Bytes b) { return _mm_xor_si128(a, b); }
// Byte by byte, unsigned; Subtract wraps around.
inline Bytes Min(Bytes a, Bytes b) { return _mm_min_epu8(a, b); }
inline Bytes Subtract(Bytes a, Bytes b) { return _mm_sub_epi8(a, b); }
// Bit i is the high bit of byte i.
inline unsigned Mask(Bytes v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }

#else

struct Bytes {
  unsigned char b[16];
};

inline Bytes Load(const void* p) {
  Bytes v;
  memcpy(v.b, p, 16);
  return v;
}
inline void Store(void* p, Bytes v) { memcpy(p, v.b, 16); }
inline Bytes Splat(unsigned char c) {
  Bytes v;
  memset(v.b, c, 16);
  return v;
}
inline Bytes Zero() { return Splat(0); }
template <typename Op>
inline Bytes EachByte(Bytes a, Bytes b, Op op) {
  Bytes v;
  for (int i = 0; i < 16; i++) v.b[i] = static_cast<unsigned char>(op(a.b[i], b.b[i]));
  return v;
}
inline Bytes Equal(Bytes a, Bytes b) {
  return EachByte(a, b, [](unsigned char x, unsigned char y) { return x == y ? 0xFF : 0; });
}
inline Bytes GreaterSigned(Bytes a, Bytes b) {
  return EachByte(a, b, [](unsigned char x, unsigned char y) {
    return static_cast<signed char>(x) > static_cast<signed char>(y) ? 0xFF : 0;
  });
}
inline Bytes Or(Bytes a, Bytes b) {
  return EachByte(a, b, [](unsigned char x, unsigned char y) { return x | y; });
}
inline Bytes And(Bytes a, Bytes b) {
  return EachByte(a, b, [](unsigned char x, unsigned char y) { return x & y; });
}
inline Bytes Xor(Bytes a, Bytes b) {
  return EachByte(a, b, [](unsigned char x, unsigned char y) { return x ^ y; });
}
inline Bytes Min(Bytes a, Bytes b) {
  return EachByte(a, b, [](unsigned char x, unsigned char y) { return x < y ? x : y; });
}
inline Bytes Subtract(Bytes a, Bytes b) {
  return EachByte(a, b, [](unsigned char x, unsigned char y) { return x - y; });
}
inline unsigned Mask(Bytes v) {
  unsigned mask = 0;
  for (int i = 0; i < 16; i++) mask |= static_cast<unsigned>(v.b[i] >> 7) << i;
  return mask;
}

#endif

// The CRC-32 (reflected polynomial 0xEDB88320) running value |crc|
// advanced over |length| >= 16 bytes at |p| by the processor's own means:
// carry-less multiply folding (PCLMULQDQ, SSE4.1) on x86-64, the CRC32
// instructions on ARMv8.  Call only when CrcInstructionsAvailable().
bool CrcInstructionsAvailable();
uint32_t CrcInstructionsUpdate(uint32_t crc, const unsigned char* p, size_t length);

}  // namespace simd

#endif  // MARIGOLD_PLATFORM_SIMD_H_
