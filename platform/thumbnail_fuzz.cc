// Fuzz target: the thumbnail of arbitrary bytes (pictures damaged, cut
// short, with hostile headers, or no pictures at all).  What must hold:
// the step ends, with either a thumbnail or a one-line reason; a
// thumbnail is a whole JPEG of 1 to kThumbnailSide pixels a side, and
// reading it back gives a thumbnail of the same dimensions.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "platform/thumbnail.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    char reason[200];
    // libvips's threads end before the leak check at the end.
    atexit(StopThumbnails);
    return StartThumbnails(reason);
  }();
  FUZZ_CHECK(started);
  // libFuzzer's block holds exactly the input, so a read past it is caught.
  unsigned char* out = nullptr;
  size_t out_size = 0;
  ThumbnailResult result;
  MakeThumbnailBytes(data, size, &out, &out_size, &result);
  if (!result.made) {
    FUZZ_CHECK(out == nullptr);
    FUZZ_CHECK(result.reason[0] != 0);
    FUZZ_CHECK(strchr(result.reason, '\n') == nullptr);
    return 0;
  }
  FUZZ_CHECK(result.width >= 1 && result.width <= kThumbnailSide);
  FUZZ_CHECK(result.height >= 1 && result.height <= kThumbnailSide);
  FUZZ_CHECK(out_size > 4 && out[0] == 0xFF && out[1] == 0xD8 && out[out_size - 2] == 0xFF &&
             out[out_size - 1] == 0xD9);
  unsigned char* again = nullptr;
  size_t again_size = 0;
  ThumbnailResult second;
  MakeThumbnailBytes(out, out_size, &again, &again_size, &second);
  FUZZ_CHECK(second.made && second.width == result.width && second.height == result.height);
  FreeThumbnailBytes(again);
  FreeThumbnailBytes(out);
  return 0;
}
