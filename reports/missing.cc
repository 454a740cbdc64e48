// Exports of the pictures still missing as CSV files the program reads
// back: one "missing.csv" over all collections, or one file per collection.
#include "reports/missing.h"

#include <stdio.h>

#include <string>

#include "core/log.h"
#include "core/options.h"
#include "database/collection.h"
#include "database/csv.h"
#include "platform/fileops.h"

namespace {

// Incomplete, and active unless every collection is asked for.
bool Selected(const Collection* c) {
  return c->have_count < c->picture_count &&
         (!c->inactive || g_options.report_all);
}

// The entry's fields as the CSV reader reads them back.
void WriteFields(FILE* out, const PictureEntry* e) {
  WriteCsvField(out, e->file_name);
  fprintf(out, ",%u,%08X,", e->size, e->crc);
}

}  // namespace

void WriteMissingCsv() {
  std::string path = std::string(g_options.report_dir) + "missing.csv";
  FILE* out = OpenOutputFile(path.c_str(), "writing");
  LogMessage(kLogConsole, "Writing %s\n", path.c_str());
  for (int i = 0; i < g_db.collection_count; i++) {
    const Collection* c = g_db.collections[i];
    if (!Selected(c) || c->picture_count == 0) continue;
    for (int32_t j = 0; j < c->picture_count; j++) {
      const PictureEntry* e = &c->pictures[j];
      if (e->state == kHave) continue;
      WriteFields(out, e);
      // The collection's name becomes the sub-directory of the export.
      fprintf(out, "%c%s%c", '\\', c->name, '\\');
      if (c->ecsv) {
        const char* sub = e->description;
        if (*sub == '\\') sub++;
        fprintf(out, "%s,\n", sub);
      } else {
        fputs("\n", out);
      }
    }
  }
  CloseOutputFile(out);
}

void WriteMissingPerCollection() {
  for (int i = 0; i < g_db.collection_count; i++) {
    const Collection* c = g_db.collections[i];
    if (!Selected(c)) continue;
    char count[16];
    snprintf(count, sizeof count, "%d", c->missing_count + c->wrong_count);
    std::string path = std::string(g_options.report_dir) + "missing_" +
                       c->name + "_" + count + ".csv";
    FILE* out = OpenOutputFile(path.c_str(), "writing");
    LogMessage(kLogVerbose, "Writing %s\n", path.c_str());
    for (int32_t j = 0; j < c->picture_count; j++) {
      const PictureEntry* e = &c->pictures[j];
      if (e->state == kHave) continue;
      WriteFields(out, e);
      if (c->ecsv)
        fprintf(out, "%s,\n", e->description);
      else
        fputs("MISSING\n", out);
    }
    CloseOutputFile(out);
  }
}
