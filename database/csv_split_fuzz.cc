// Fuzz target: the line splitter every line reader shares, in its four
// modes, and the line count that sizes a picture table.
//
// What must hold for any text: every field lies inside the line it was
// split from (never past the zero byte), fields follow each other, each
// call moves on, and the number of lines the splitter gives is exactly
// the number CountLines gives (the CSV reader stores one entry per line
// into a table of CountLines entries).
#include <stddef.h>
#include <stdint.h>

#include "database/csv.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr int kMaxFields = 50;  // as many as a config line may have

int SplitAll(const char* text, const char* end, int max_fields,
             bool whitespace_is_data, bool last_takes_rest) {
  const char* cursor = text;
  const char* starts[kMaxFields];
  int lengths[kMaxFields];
  int lines = 0;
  while (true) {
    const char* before = cursor;
    int count = SplitFields(&cursor, max_fields, starts, lengths,
                            whitespace_is_data, last_takes_rest);
    FUZZ_CHECK(cursor >= before && cursor <= end);
    if (count == 0) {
      FUZZ_CHECK(cursor == end);
      return lines;
    }
    FUZZ_CHECK(count <= max_fields);
    FUZZ_CHECK(cursor > before);
    const char* previous_end = before;
    for (int i = 0; i < count; i++) {
      FUZZ_CHECK(lengths[i] >= 0);
      FUZZ_CHECK(starts[i] >= previous_end);
      FUZZ_CHECK(starts[i] + lengths[i] <= cursor);
      // A field never holds a line end: one line per call.
      for (int k = 0; k < lengths[i]; k++)
        FUZZ_CHECK(starts[i][k] != '\n' && starts[i][k] != '\r');
      previous_end = starts[i] + lengths[i];
    }
    lines++;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  unsigned mode = TakeFuzzByte(&data, &size);
  FuzzText input(data, size);
  int max_fields = 1 + static_cast<int>(mode % kMaxFields);
  int lines = CountLines(input.text());
  FUZZ_CHECK(lines >= 0 && static_cast<size_t>(lines) <= input.length());
  for (int kind = 0; kind < 4; kind++) {
    bool whitespace_is_data = kind & 1;
    bool last_takes_rest = kind & 2;
    FUZZ_CHECK(SplitAll(input.text(), input.end(), max_fields,
                        whitespace_is_data, last_takes_rest) == lines);
  }
  // The CSV reader's own form: four fields, the last taking the rest.
  FUZZ_CHECK(SplitAll(input.text(), input.end(), 4, true, true) == lines);
  return 0;
}
