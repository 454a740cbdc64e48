// Damaged files.  Repairs only ever change the bytes in memory and what is
// written to targets; a source is changed only by deleting it.
#include "sorting/repair.h"

#include <stdio.h>
#include <string.h>

#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "core/pool.h"
#include "core/run.h"
#include "database/index.h"
#include "platform/fileops.h"
#include "core/crc32.h"
#include "sorting/sort.h"

namespace {

// The JPEG end-of-image marker.
constexpr unsigned char kEndMarker0 = 0xFF;
constexpr unsigned char kEndMarker1 = 0xD9;
// Start of the smallest expected size of a bad file.
constexpr uint32_t kNoSize = 10000000;

// Writes the path of the saved copy of |name| into |path| (kPathSize).
// False when it would not fit.
bool BadCopyPath(const char* name, char* path) {
  const char* dir = g_db.bad_dir[0] ? g_db.bad_dir : "BadPictures";
  size_t n = strlen(dir);
  const char* separator = dir[n - 1] == kPathSeparator ? "" : "/";
  int length = snprintf(path, kPathSize, "%s%s%s", dir, separator, name);
  return length > 0 && length < kPathSize;
}

// A file among the names a saved copy |copy| takes (|copy| itself, then
// name_1.jpg, ...) that holds |size| bytes with CRC |crc|: into |found|
// (kPathSize), false when none does.
bool FindSavedCopy(const char* copy, uint32_t size, uint32_t crc, char* found) {
  unsigned char* bytes = nullptr;
  size_t capacity = 0;
  bool same = false;
  for (int counter = 0;
       !same && UniqueNameCandidate(copy, counter, found) && FileExists(found, 0); counter++) {
    if (!FileExists(found, size)) continue;
    same = ReadWholeFile(found, &bytes, &capacity) == size && Crc32(bytes, size) == crc;
  }
  if (bytes) RawFree(bytes);
  return same;
}

}  // namespace

bool EndMarkerRepairsActive() {
  // The marker is a JPEG's; any -e, even -ejpg, says the user chose the
  // extension and the pictures need not be JPEGs.
  return !g_options.ext_given;
}

bool RepairEndMarker(SourceFile* file, uint32_t size) {
  if (!EndMarkerRepairsActive() || size < 2 || size > file->size) return false;
  unsigned char* data = file->data;
  if (data[size - 2] == kEndMarker0 && data[size - 1] == kEndMarker1) return false;
  data[size - 2] = kEndMarker0;
  data[size - 1] = kEndMarker1;
  LogMessage(kLogOnly, "repaired corrupt file ending - trying again\n");
  return true;
}

bool IsPictureWithExtraBytes(unsigned char* data, uint32_t size, const PictureEntry* entry) {
  uint32_t n = entry->size;
  if (n == 0 || n > size) return false;
  unsigned char kept0 = n >= 2 ? data[n - 2] : 0;
  unsigned char kept1 = data[n - 1];
  if (EndMarkerRepairsActive() && n >= 2) {
    data[n - 2] = kEndMarker0;
    data[n - 1] = kEndMarker1;
  }
  if (Crc32(data, n) == entry->crc) return true;
  if (n >= 2) data[n - 2] = kept0;
  data[n - 1] = kept1;
  return false;
}

void HandleDamagedFile(const char* path, const char* name, FileStamp stamp,
                       uint32_t size, int64_t run) {
  bool delete_bad = g_options.move_files || g_options.always_delete_bad ||
                    g_options.bad_size_limit > 0;
  if (size == 0) {
    if (delete_bad && DeleteBadFile(path)) g_run.files_deleted++;
    return;
  }
  uint32_t smallest = kNoSize;
  bool good_version = false;
  uint32_t read = 0;  // bytes in the shared buffer once the file is read
  bool write_failed = false;
  char target[kPathSize];
  PictureEntry** table = g_index.name_table;
  for (int64_t slot = run; table[slot]; slot++) {
    const PictureEntry* entry = table[slot];
    if (FoldedCompare(entry->file_name, name) != 0) continue;
    if (entry->state == kHave ||
        (EntryTargetPath(entry, target) && FileExists(target, entry->size)))
      good_version = true;
    if (entry->size < smallest) smallest = entry->size;
    if (size <= entry->size) continue;
    if (read == 0) {
      read = ReadIntoSharedBuffer(path);
      if (read == 0) return;
    }
    if (read < entry->size) continue;  // shorter than listed
    if (IsPictureWithExtraBytes(g_file_buffer.data, read, entry)) {
      LogMessage(kLogConsole, "Repaired file with %u extra bytes appended\n", size - entry->size);
      SortFile(path, name, stamp, entry->size);
      return;
    }
  }
  if (g_options.ignore_bad) {
    NoteSourceLeft(path, "bad and ignored (-B)");
    return;
  }
  if (static_cast<int>(strlen(TempNameWithoutExtension(name))) <= g_options.bad_min_name_length) {
    NoteSourceLeft(path, "bad, its name shorter than -xb asks");
    return;
  }
  if (!good_version && !g_options.always_delete_bad) {
    bool too_small = g_options.bad_size_limit > 0 &&
                     size < smallest * static_cast<double>(g_options.bad_size_limit) * 0.01;
    if (!too_small) {
      char copy[kPathSize];
      if (!BadCopyPath(name, copy)) {
        LogMessage(kLogConsole, "Path for bad file %s too long\n", path);
        write_failed = true;
      } else {
        // Asked every time (one look at the disk, and only for bad files),
        // so that a directory removed during the run comes back.
        char dir[kPathSize];
        snprintf(dir, sizeof dir, "%s", copy);
        *FileNamePart(dir) = 0;
        MakeDirectories(dir);
        if (read == 0) {
          read = ReadIntoSharedBuffer(path);
          if (read == 0) return;
        }
        if (read < size) return;  // shorter than listed: changed since
        // A repeat of the same sort finds its copy there: one is enough.
        char saved[kPathSize];
        if (FindSavedCopy(copy, size, Crc32(g_file_buffer.data, size), saved)) {
          LogMessage(kLogConsole, "Bad file %s already saved as %s\n", path, saved);
        } else {
          MakeUniqueName(copy);
          // The copy is flushed to disk before the source may go.  When no
          // free name was left the name is still taken, and an earlier bad
          // copy must not be replaced by this one.
          if (FileExists(copy, 0) || !WriteWholeFile(copy, size, g_options.keep_file_time ? nullptr : &stamp)) {
            write_failed = true;
          } else {
            LogMessage(kLogConsole, "%s bad file %s\n", g_options.move_files ? "Moved" : "Copied", path);
          }
        }
      }
    }
  }
  if (!(g_options.always_delete_bad || (g_options.move_files && (good_version || !write_failed)))) {
    NoteSourceLeft(path, "bad and kept");
    return;
  }
  if (good_version)
    LogMessage(kLogVerbose, "A good version of file %s exists, so it's deleted.\n", FileNamePart(path));
  if (DeleteBadFile(path)) g_run.files_deleted++;
}
