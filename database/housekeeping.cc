// Tidying the CSV directories: duplicate CSV files of one collection.
#include "database/housekeeping.h"

#include <stdio.h>
#include <string.h>

#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "platform/fileops.h"

void HandleDuplicateCsv(const CsvCandidate* duplicate, const CsvCandidate* kept) {
  if (duplicate->size > kept->size) {
    // The larger file may hold comments the smaller one lacks: keep it aside.
    LogMessage(kLogConsole, "Warning: using %s which is smaller (%u) than %s (%u)\n",
               kept->file_name, kept->size, duplicate->file_name,
               duplicate->size);
    if (!g_options.kill_duplicate_csv) return;
    char dir[kPathSize];
    char target[kPathSize];
    const char* slash = strrchr(duplicate->path, kPathSeparator);
    size_t dir_length = slash ? slash + 1 - duplicate->path : 0;
    int n = snprintf(dir, sizeof dir, "%.*sold_comment",
                     static_cast<int>(dir_length), duplicate->path);
    int m = n >= 0 && n < kPathSize
                ? snprintf(target, sizeof target, "%s%c%s", dir, kPathSeparator,
                           duplicate->file_name)
                : -1;
    if (m < 0 || m >= kPathSize) {
      // Refused rather than cut: a cut name would point somewhere else.
      LogMessage(kLogConsole, "Couldn't move %s to %s: %s\n", duplicate->path,
                 "old_comment", "path too long");
      return;
    }
    MakeDirectories(dir);
    if (!MoveFile(duplicate->path, target)) {
      LogMessage(kLogConsole, "Couldn't move %s to %s: %s\n", duplicate->path, target,
                 SystemErrorText());
    }
    return;
  }
  LogMessage(kLogConsole, "%s duplicate CSV %s\n",
             g_options.kill_duplicate_csv ? "Deleting" : "Ignore",
             duplicate->file_name);
  if (g_options.kill_duplicate_csv) DeleteToWastebasket(duplicate->path);
}
