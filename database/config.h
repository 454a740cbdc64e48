// The config file: its head switches, its collection entries, and the
// matching of every entry to a CSV file in the CSV directories.
#ifndef MARIGOLD_DATABASE_CONFIG_H_
#define MARIGOLD_DATABASE_CONFIG_H_

#include <stddef.h>
#include <stdint.h>

#include "platform/listing.h"

// One ".csv" file found in the CSV directories, while the config is read.
struct CsvCandidate {
  char* clean_name;     // file name without extension, version and affixes
  char* file_name;      // file-name part of path
  char* path;           // full path as listed
  char* key;            // CollectionKey of clean_name; "" for an illegal name
  FileStamp stamp;      // last-write stamp from the listing
  uint32_t size;        // file size from the listing
  int number;           // version number from the name, 0 when none
  const char* used_by;  // name of the collection that took it, or null
  CsvCandidate* superseded_by;  // chosen instead of it by a config entry
  bool rename;          // its name is to be cleaned with -K
};

// Loads the database: applies the config head's switches, runs the
// switch check, matches the entries to CSV files, creates and reads the
// collections and builds the picture index.  |config_name| may be null
// (with -s).  Every failure is either logged and passed over or ends the
// run with its fatal message.
// What the config reader leaves to the switch parser above it: a switch
// word of the head, a -dp or -dr line among the collections (which sets
// the directory for the entries below it), and the end of the head, when
// every switch is known.
struct ConfigHooks {
  void (*parse_switch)(const char* word);
  void (*entry_directory)(const char* word);
  void (*head_read)();
};

void ReadConfig(const char* config_name, const ConfigHooks& hooks);

// The clean name of a CSV file name (extension, version number and the
// affixes of the affix list removed) into |clean| (at least as long as
// |file_name|).  Returns the version number, 0 when there is none; sets
// |*rename| when an affix marked for removal was found.
int CleanCsvName(const char* file_name, char* clean, bool* rename);
// The name -K gives the CSV |file_name|: |clean|, "_" and |number| unless
// it is 0, and the extension from the last dot.  Returns what snprintf
// returns for |out| (|size| bytes).
int CleanCsvFileName(const char* file_name, const char* clean, int number, char* out,
                     size_t size);
// Whether |file_name| has the clean name |clean|.  A name -K gives a file
// must, or the file would belong to another collection on the next run.
bool HasCleanName(const char* file_name, const char* clean);

#endif  // MARIGOLD_DATABASE_CONFIG_H_
