// What the fuzz targets share: the input as a zero-terminated text in a
// block of exactly its size (so that a read past the end is caught), the
// global state reset before every input, a quiet console, and the check
// that ends the run when something that must hold does not.
#ifndef MARIGOLD_TESTS_FUZZ_FUZZ_SUPPORT_H_
#define MARIGOLD_TESTS_FUZZ_FUZZ_SUPPORT_H_

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tests/unit/globals.h"

// Ends the run (libFuzzer keeps the input) when |condition| is false.
#define FUZZ_CHECK(condition)                                              \
  do {                                                                     \
    if (!(condition)) {                                                    \
      fprintf(stderr, "%s:%d: broken: %s\n", __FILE__, __LINE__, #condition); \
      abort();                                                             \
    }                                                                      \
  } while (0)

// The fuzz input as a text: a heap block of exactly the bytes up to the
// first zero byte and a terminating zero, as the readers get a file.
class FuzzText {
 public:
  FuzzText(const uint8_t* data, size_t size) {
    const void* zero = memchr(data, 0, size);
    length_ = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - data) : size;
    text_ = static_cast<char*>(malloc(length_ + 1));
    memcpy(text_, data, length_);
    text_[length_] = 0;
  }
  ~FuzzText() { free(text_); }
  FuzzText(const FuzzText&) = delete;
  FuzzText& operator=(const FuzzText&) = delete;

  char* text() { return text_; }
  size_t length() const { return length_; }
  const char* end() const { return text_ + length_; }  // the zero byte

 private:
  char* text_;
  size_t length_;
};

// Takes the first byte of the input as switches for the target; 0 when
// the input is empty.
inline unsigned TakeFuzzByte(const uint8_t** data, size_t* size) {
  if (*size == 0) return 0;
  unsigned byte = **data;
  (*data)++;
  (*size)--;
  return byte;
}

// The console output of the messages goes nowhere: libFuzzer reports on
// stderr, and millions of "entry ignored" lines would only slow it down.
inline void QuietConsole() {
  static bool done = false;
  if (done) return;
  done = true;
  if (!freopen("/dev/null", "w", stdout)) abort();
}

// Fresh global state for one input, as a run starts, and at its end the
// global pool destroyed with the index: every raw block the input took is
// given back (a block kept per input would add up over millions).
class FuzzGlobals {
 public:
  FuzzGlobals() : live_bytes_(g_raw_stats.live_bytes) {
    QuietConsole();
    SetUpGlobals();
  }
  ~FuzzGlobals() {
    TearDownGlobals();
    FUZZ_CHECK(g_raw_stats.live_bytes == live_bytes_);
  }
  FuzzGlobals(const FuzzGlobals&) = delete;
  FuzzGlobals& operator=(const FuzzGlobals&) = delete;

 private:
  int32_t live_bytes_;  // raw bytes in use before the input
};

#endif  // MARIGOLD_TESTS_FUZZ_FUZZ_SUPPORT_H_
