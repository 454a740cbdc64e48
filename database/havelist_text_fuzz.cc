// Fuzz target: the text havelist reader (-h), with and without its
// conversion to a binary havelist (-hb).
//
// The input is a CSV text for a second collection (the first is fixed),
// a zero byte, and the havelist.  What must hold: the reader stays inside
// the file's bytes (the buffer has exactly their size); it reports as new
// exactly the pictures it marked; the binary havelist it converts the
// text into marks the same pictures; and every havelist the program
// writes from what was marked reads back marking the same pictures.
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "core/options.h"
#include "database/havelist.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/havelist_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  unsigned mode = TakeFuzzByte(&data, &size);
  std::string csv = TakeFuzzText(&data, &size);
  const uint8_t* list = data;
  size_t list_size = size;

  FuzzGlobals globals;
  UseJpgExtensionOnly();
  g_settings.keep_names = mode & 1;
  g_settings.binary_havelist_in = (mode & 2) != 0;
  HavelistDatabase db(csv);
  WriteFile("in.txt", list, list_size);
  unlink("in.bin");
  int fresh = ReadHavelistExactly("in.txt");
  FUZZ_CHECK(fresh == CountMarks(db.Marks()));
  // An empty file or a binary havelist is not converted.
  if (g_options.binary_havelist_in && access("in.bin", F_OK) == 0) {
    const std::vector<bool> marks = db.Marks();
    db.ClearMarks();
    g_settings.binary_havelist_in = 0;
    ReadHavelistExactly("in.bin");
    FUZZ_CHECK(db.Marks() == marks);
  }
  CheckWrittenHavelistsReadBack(&db);
  return 0;
}
