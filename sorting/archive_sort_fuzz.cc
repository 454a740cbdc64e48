// Fuzz target: archives from other people as sources of the sorting, over
// any bytes: members identified, repaired and written into the targets,
// and with -m the archive deleted once every member is in place, under the
// switches that steer it (-m, -R, -H).
//
// The first input byte holds the switches, the archive's ending (.zip,
// .tar, .tar.gz, .7z) and whether a good copy of "p.jpg" is already in
// place; the rest is the archive.  What must hold: no member's path
// becomes a path on disk (nothing appears outside the targets, the
// wastebasket and the source directory); whatever lands in a target is
// the picture its name stands for there; the archive is never changed;
// and it is deleted only with -m (never with -H), when it reads whole,
// through its directory if it is a zip, and each of its members went into
// a target.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/options.h"
#include "platform/archive.h"
#include "sorting/archive_source.h"
#include "sorting/sort.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/sort_fixture.h"

namespace {

const char* const kEndings[] = {".zip", ".tar", ".tar.gz", ".7z"};

// Whether every member of the archive at |path| other than a directory
// went into a target (some file in one was taken from its bytes), read
// whole with the reader the sorting uses, and a zip has its directory.
bool EveryMemberInATarget(const std::string& path, const std::vector<std::string>& targets) {
  ArchiveReader* reader = OpenArchive(path.c_str(), StampFromTime(1700000000));
  ArchiveMember member;
  bool all = true;
  int status;
  while (all && (status = NextArchiveMember(reader, &member)) > 0) {
    if (member.kind == kMemberDirectory) continue;
    SourceFile file;
    if (member.size < 0 || member.size > UINT32_MAX - 10 ||
        !ReadArchiveMember(reader, static_cast<uint32_t>(member.size), &file)) {
      all = false;
      break;
    }
    std::string bytes(reinterpret_cast<const char*>(g_file_buffer.data),
                      static_cast<size_t>(member.size));
    bool found = false;
    for (const std::string& target : targets) found |= TakenFrom(target, bytes);
    all = found;
  }
  // Without its directory a zip may hold members nobody saw.
  all &= !ArchiveFailed(reader) && !ReadWithoutDirectory(reader);
  CloseArchive(reader);
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_box = (fs::current_path() / "archive_box").string();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  unsigned mode = TakeFuzzByte(&data, &size);
  const std::string archive(reinterpret_cast<const char*>(data), size);
  std::error_code error;
  fs::remove_all(g_box, error);
  for (const char* dir : {"C", "D", "in"}) fs::create_directories(g_box + "/" + dir);
  if (mode & 0x20) WriteAll(g_box + "/C/P.JPG", Picture(64, 1));

  FuzzGlobals globals;
  UseJpgExtensionOnly();
  g_settings.move_files = mode & 1;
  g_settings.no_recursion = (mode >> 1) & 1;
  g_settings.write_havelist = (mode >> 4) & 1;
  SetWastebasket(true, (g_box + "/Waste/").c_str());
  snprintf(g_db.bad_dir, kPathSize, "%s/Bad", g_box.c_str());
  g_run.files_sorted = 0;
  g_run.files_deleted = 0;
  SetUpSortFixture();

  const std::string path = g_box + "/in/a" + kEndings[(mode >> 2) & 3];
  WriteAll(path, archive);
  // Beside the box, to be read again when the sorting deleted the archive.
  const std::string copy = g_box + "_copy" + kEndings[(mode >> 2) & 3];
  WriteAll(copy, archive);
  FUZZ_CHECK(IsArchiveSource(path.c_str()));
  FUZZ_CHECK(RunUntilEnd([&] {
    SortArchive(path.c_str(), StampFromTime(1700000000));
    FinishPendingMoves();
  }));

  std::vector<std::string> targets;
  for (const fs::path& file : FilesBelow(g_box)) {
    std::string relative = file.lexically_relative(g_box).string();
    std::string top = relative.substr(0, relative.find('/'));
    if (top != "C" && top != "D") {
      if (top != "in" && top != "Waste") fprintf(stderr, "written: %s\n", relative.c_str());
      FUZZ_CHECK(top == "in" || top == "Waste");
      continue;
    }
    FUZZ_CHECK(IsPictureOf(g_db.collections[top == "C" ? 0 : 1], file));
    targets.push_back(ReadAll(file));
  }
  if (fs::exists(path)) {
    FUZZ_CHECK(ReadAll(path) == archive);
  } else {
    FUZZ_CHECK(g_options.move_files && !g_options.write_havelist);
    FUZZ_CHECK(EveryMemberInATarget(copy, targets));
  }
  g_db.collections = nullptr;
  g_db.collection_count = 0;
  return 0;
}
