// Fuzz target: archives from other people, read as the sorting reads them.
// The input is written to a file named by its first byte's choice of
// ending and opened; every member is listed, and the small ones are read
// whole (some then checked).
//
// What must hold for any file: a read gives exactly the stated size or
// fails; a failure has a reason and ends the archive (nothing more is
// listed or read); a size from a header is never below -1; a member whose
// name cannot be read has the empty path; and every raw block the reader
// took is given back.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "core/pool.h"
#include "platform/archive.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Members up to this size are read; larger ones are passed over.
constexpr int64_t kReadLimit = 1 << 20;
const char* const kNames[] = {"a.zip", "a.7z", "a.rar", "a.tar.gz", "a.tar"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietConsole();
  unsigned mode = TakeFuzzByte(&data, &size);
  const char* name = kNames[mode % (sizeof kNames / sizeof kNames[0])];
  FILE* out = fopen(name, "wb");
  FUZZ_CHECK(out != nullptr);
  FUZZ_CHECK(fwrite(data, 1, size, out) == size);
  FUZZ_CHECK(fclose(out) == 0);

  int64_t live_bytes = g_raw_stats.live_bytes;
  ArchiveReader* reader = OpenArchive(name, FileStamp{0, 0});
  ArchiveMember member;
  int status;
  int count = 0;
  while ((status = NextArchiveMember(reader, &member)) == 1) {
    FUZZ_CHECK(!ArchiveFailed(reader));
    FUZZ_CHECK(member.path != nullptr);
    if (member.unreadable_name) FUZZ_CHECK(member.path[0] == 0);
    FUZZ_CHECK(member.size >= -1);
    count++;
    if (member.kind != kMemberFile || member.encrypted || member.size < 0 ||
        member.size > kReadLimit || (mode & 0x80 && count % 2))
      continue;
    SourceFile file;
    bool read = ReadArchiveMember(reader, static_cast<uint32_t>(member.size), &file);
    FUZZ_CHECK(read != ArchiveFailed(reader));
    if (!read) {
      FUZZ_CHECK(ArchiveError(reader)[0] != 0);
      break;
    }
    FUZZ_CHECK(file.size == member.size && file.fd == -1);
    if (file.size > 0) FUZZ_CHECK(file.data != nullptr);
    if ((mode & 0x40) && !CheckArchiveMember(reader)) {
      FUZZ_CHECK(ArchiveFailed(reader) && ArchiveError(reader)[0] != 0);
      break;
    }
  }
  if (status < 0 || ArchiveFailed(reader)) {
    FUZZ_CHECK(ArchiveError(reader)[0] != 0);
    // Once failed, an archive stays failed.
    FUZZ_CHECK(NextArchiveMember(reader, &member) == -1);
  } else {
    FUZZ_CHECK(status == 0 && ArchiveError(reader)[0] == 0);
  }
  CloseArchive(reader);
  if (g_file_buffer.data) {
    RawFree(g_file_buffer.data);
    g_file_buffer.data = nullptr;
    g_file_buffer.capacity = 0;
  }
  FUZZ_CHECK(g_raw_stats.live_bytes == live_bytes);
  return 0;
}
