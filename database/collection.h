// The in-memory database: collections, their picture entries and the
// run-wide values that belong to them.
#ifndef MARIGOLD_DATABASE_COLLECTION_H_
#define MARIGOLD_DATABASE_COLLECTION_H_

#include <stddef.h>
#include <stdint.h>

#include "core/names.h"
#include "core/pool.h"
#include "platform/listing.h"

// Picture states.
enum : unsigned char {
  kMissing = 0,
  kHave = 1,
  kWrongSize = 2,
  kWrongCrc = 3,
};
// Partner states (trading).
enum : unsigned char {
  kPartnerMisses = 0,
  kPartnerHas = 1,
  kNotMentioned = 4,
};

struct PictureEntry {
  uint32_t size;              // never 0
  uint32_t crc;               // 0: the CSV gives none
  char* file_name;            // as the collection wants it on disk
  char* description;          // "?" when none; E-CSV: "\\sub\\dir\\"
  uint16_t collection;        // number of the owning collection
  unsigned char state;        // kMissing .. kWrongCrc
  unsigned char partner_state;
  uint32_t csv_order;         // position among the CSV's stored entries
};

// For an entry in state 2 or 3: the size or CRC found on disk, stored in
// the 32-bit word just in front of the description.
uint32_t FoundValue(const PictureEntry* entry);
// Gives |entry| a new description block holding |value| in front of a
// copy of its description.
void SetFoundValue(PictureEntry* entry, uint32_t value);

// An extra file the check on disk found in a collection's directory.
struct ExtraFile {
  uint32_t size;
  FileStamp stamp;   // last-write date and time
  char path[252];    // full path
};

struct Collection {
  char* name;              // as in the config file (or derived from the CSV)
  char* key;               // CollectionKey of name
  char* csv_name;          // file-name part of csv_path
  char* csv_path;          // full path of the CSV file
  char* target_dir;        // fully qualified picture directory
  char* report_path;       // "none": no report
  int32_t number;          // index in the collection table
  int target_ready;        // the target directory is known to exist
  int32_t picture_count;
  double total_bytes;
  int32_t name_width;      // longest file name in the CSV minus 4
  int inactive;            // 1 until any picture of it is found
  int32_t have_count;
  int32_t wrong_count;
  int32_t missing_count;
  int32_t extra_count;
  double have_bytes;
  double wrong_bytes;
  double missing_bytes;
  double extra_bytes;
  double disk_bytes;
  int32_t copied_count;    // pictures copied or moved in this run
  int ecsv;                // fourth field is a sub-directory
  int32_t described_count; // entries whose description is not "?"
  int mixed_extensions;    // a name with another extension than -e
  FileStamp csv_stamp;     // last-write stamp of the CSV file
  PictureEntry* pictures;  // picture_count entries
  int32_t* same_target;    // collections sharing target_dir, ended by -1
  StringList* extra_lines; // report lines of extra files, or null
  StringList* extra_files; // ExtraFile records of the same files, or null
  unsigned char* on_disk;  // BitSet over pictures: found by the last check
  unsigned char* havelist_bits;  // one bit per -h havelist
};

struct Database {
  Collection** collections;   // sorted by name (FoldedCompare)
  int32_t collection_count;
  int32_t total_pictures;
  double total_bytes;
  int32_t largest_collection;  // largest picture count
  int32_t longest_name;        // longest collection name, at least 10
  const char* default_description;  // "?"
  const char* report_info;     // the config file's -rI text, null when none
  // Where bad pictures go: the -db directory without its trailing
  // separator, else "BadPictures" in the -dp directory; set by the config
  // reader, "" before (then "BadPictures" in the working directory).
  char bad_dir[kPathSize];
};
extern Database g_db;
// g_db as a run starts (the unit tests call it between tests).
void ResetDatabase();
extern int32_t g_empty_same_target[1];  // {-1}

// A new collection in the global pool with the values of a fresh record.
Collection* NewCollection();

// The relative name of |entry| inside its collection's directory: for an
// E-CSV its sub-directory (backslashes turned to separators, no leading
// one) and file name, otherwise the file name.  False (|name| "") when it
// does not fit |size| or would climb out of the directory ("..", a file
// name holding a separator).
bool EntryRelativePath(const PictureEntry* entry, char* name, size_t size);

// Writes the place where |entry| belongs on disk into |path| (kPathSize
// bytes): the collection's target directory, for an E-CSV its
// sub-directory, and the entry's file name.  Returns false (|path| then
// empty) when the path would not fit or would leave the target directory.
bool EntryTargetPath(const PictureEntry* entry, char* path);

// EnsureDirectory for the target directory of |collection|, remembered in
// its record (target_ready): once it is known to exist, no later call asks
// the file system again.
bool EnsureTargetDirectory(Collection* collection, bool create);

#endif  // MARIGOLD_DATABASE_COLLECTION_H_
