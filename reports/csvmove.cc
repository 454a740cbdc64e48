// Moving the CSV files of used and completed collections into the -dC
// directories, which are searched for CSV files in later runs.
#include "reports/csvmove.h"

#include <strings.h>

#include <string>

#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "database/collection.h"
#include "platform/fileops.h"
#include "platform/listing.h"

// Sorts the CSV files into two directories by comparing each collection's counts, which must be
// final by then. When both indexes name the same directory, complete and incomplete ones share it.
void MoveUsedCsvFiles() {
  if (g_options.first_dC < 0 || g_options.last_dC < 0) return;
  const char* used = g_options.csv_dirs->items[g_options.first_dC];
  const char* completed = g_options.csv_dirs->items[g_options.last_dC];
  MakeDirectories(used);
  MakeDirectories(completed);
  for (int i = 0; i < g_db.collection_count; i++) {
    Collection* c = g_db.collections[i];
    // A collection that lists no pictures counts as complete (0 == 0).
    bool complete = c->have_count == c->picture_count;
    // Nothing is put between the two parts, so the directory must end in its separator.
    std::string destination =
        std::string(complete ? completed : used) + c->csv_name;
    // A path differing only in case counts as already in place.
    if (strcasecmp(destination.c_str(), c->csv_path) == 0) continue;
    LogMessage(kLogOnly, "Move %s CSV %s to %s\n", complete ? "completed" : "used",
               c->csv_path, destination.c_str());
    if (MoveFile(c->csv_path, destination.c_str())) {
      // The string ends with this pass of the loop, so the collection gets a pool copy.
      c->csv_path = mm_strdup(g_pool, destination.c_str());
      c->csv_name = FileNamePart(c->csv_path);
    } else {
      LogMessage(kLogConsole, "Couldn't move %s to %s: %s\n", c->csv_path,
                 destination.c_str(), SystemErrorText());
    }
  }
}
