// Fuzz target: the binary havelist reader ("have.bin").
//
// The input is a CSV text for a second collection (the first is fixed),
// a zero byte, and the records behind the header (which the target
// writes): size, CRC and, without a CRC, a name ended by a zero byte.
// What must hold: the reader stays inside the file's bytes (the buffer
// has exactly their size) whatever the records say, also for a record or
// name cut off; it reports as new exactly the pictures it marked; and
// every havelist the program writes from what was marked reads back
// marking the same pictures.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "core/options.h"
#include "database/havelist.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/havelist_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  unsigned mode = TakeFuzzByte(&data, &size);
  std::string csv = TakeFuzzText(&data, &size);
  const uint8_t* records = data;
  size_t records_size = size;

  FuzzGlobals globals;
  UseJpgExtensionOnly();
  g_settings.keep_names = mode & 1;
  HavelistDatabase db(csv);
  std::string file(kBinaryHavelistHeader, 32);
  file.append(reinterpret_cast<const char*>(records), records_size);
  WriteFile("in.bin", file.data(), file.size());
  int fresh = ReadHavelistExactly("in.bin");
  FUZZ_CHECK(fresh == CountMarks(db.Marks()));
  CheckWrittenHavelistsReadBack(&db);
  return 0;
}
