// What the fuzz targets share: the input as a zero-terminated text in a
// block of exactly its size (so that a read past the end is caught), the
// global state reset before every input, a quiet console, fatal errors
// caught instead of ending the process, and the check that ends the run
// when something that must hold does not.
#ifndef MARIGOLD_TESTS_FUZZ_FUZZ_SUPPORT_H_
#define MARIGOLD_TESTS_FUZZ_FUZZ_SUPPORT_H_

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include <sanitizer/asan_interface.h>

#include "core/log.h"
#include "platform/fileops.h"
#include "platform/listing.h"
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

// Takes the input's bytes up to its first zero byte (or all of it) as a
// text, and the zero with them: a target's input made of several texts.
inline std::string TakeFuzzText(const uint8_t** data, size_t* size) {
  const uint8_t* zero = static_cast<const uint8_t*>(memchr(*data, 0, *size));
  size_t length = zero ? static_cast<size_t>(zero - *data) : *size;
  std::string text(reinterpret_cast<const char*>(*data), length);
  size_t taken = zero ? length + 1 : length;
  *data += taken;
  *size -= taken;
  return text;
}

// The console output of the messages goes nowhere: libFuzzer reports on
// stderr, and millions of "entry ignored" lines would only slow it down.
inline void QuietConsole() {
  static bool done = false;
  if (done) return;
  done = true;
  if (!freopen("/dev/null", "w", stdout)) abort();
}

// Makes the shared file buffer exactly as large as ReadWholeFile needs
// for |path| (its bytes and "\n\n\n\0"), so that a read past the zero
// byte behind the data is an overflow ASan reports.
inline void ExactFileBufferFor(const char* path) {
  if (g_file_buffer.data) {
    ASAN_UNPOISON_MEMORY_REGION(g_file_buffer.data, g_file_buffer.capacity);
    RawFree(g_file_buffer.data);
  }
  struct stat st;
  FUZZ_CHECK(stat(path, &st) == 0);
  size_t needed = static_cast<size_t>(st.st_size) + 10;  // as the reader asks
  g_file_buffer.data = static_cast<unsigned char*>(RawAlloc(needed));
  g_file_buffer.capacity = needed;
  ASAN_POISON_MEMORY_REGION(g_file_buffer.data + st.st_size + 4, 6);
}

// The buffer given back poisoned parts and all (FuzzGlobals frees it).
inline void UnpoisonFileBuffer() {
  if (g_file_buffer.data)
    ASAN_UNPOISON_MEMORY_REGION(g_file_buffer.data, g_file_buffer.capacity);
}

// What FatalError throws in a fuzz target instead of ending the process:
// for a reader of outside input, ending the run with a message is a
// proper answer to some inputs (an unknown switch in a config file).
struct FuzzRunEnded {
  int code;  // the exit code the run would have had
};
inline void ThrowRunEnded(int code) { throw FuzzRunEnded{code}; }

// Runs |body|; false when it ended the run through FatalError (a help text
// or a fatal message), true when it returned.  Every block the code took
// must be given back on the way out as well (FuzzGlobals checks it).
template <typename Body>
bool RunUntilEnd(Body body) {
  try {
    body();
  } catch (const FuzzRunEnded&) {
    return false;
  }
  return true;
}

// Fresh global state for one input, as a run starts, and at its end the
// global pool destroyed with the index and the shared file buffer: every
// raw block the input took is given back (a block kept per input would add
// up over millions).
class FuzzGlobals {
 public:
  FuzzGlobals() : live_bytes_(g_raw_stats.live_bytes) {
    QuietConsole();
    SetUpGlobals();
    g_log.end_hook = ThrowRunEnded;
  }
  ~FuzzGlobals() {
    TearDownGlobals();
    UnpoisonFileBuffer();
    ResetFileBuffer();
    FUZZ_CHECK(g_raw_stats.live_bytes == live_bytes_);
  }
  FuzzGlobals(const FuzzGlobals&) = delete;
  FuzzGlobals& operator=(const FuzzGlobals&) = delete;

 private:
  int64_t live_bytes_;  // raw bytes in use before the input
};

#endif  // MARIGOLD_TESTS_FUZZ_FUZZ_SUPPORT_H_
