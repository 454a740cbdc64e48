// The config file reader: head switches, CSV candidates and their clean
// names, the matching of config entries to CSV files, and the loading of
// every collection's CSV.
#include "database/config.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "core/run.h"
#include "database/collection.h"
#include "database/csv.h"
#include "database/housekeeping.h"
#include "database/index.h"
#include "platform/fileops.h"
#include "platform/listing.h"

namespace {

// Both the limit given to SplitFields and the size of the arrays in ReadBody that it fills.
constexpr int kMaxConfigFields = 50;
constexpr int kVersionLimit = 50000;  // larger numbers are dates, not versions


bool EndsWithNoCase(const char* text, const char* tail) {
  size_t n = strlen(text);
  size_t m = strlen(tail);
  // The length test comes first, since a tail longer than the text would put the pointer before
  // its start.
  return n >= m && strcasecmp(text + n - m, tail) == 0;
}

char* PoolCopy(minimem_buffer* pool, const char* text, size_t length) {
  char* copy = static_cast<char*>(mm_alloc(pool, length + 1));
  CopyBytesTerminated(copy, text, length);
  return copy;
}

// Takes a version number off the end of |name|: trailing digits behind a
// "_" or "-".  The name is cut at that character (also when no digits
// follow it).  With |limit|, numbers above it count as 0.
int TakeNumber(char* name, bool limit) {
  size_t end = strlen(name);
  size_t start = end;
  while (start > 0 && IsDigit(name[start - 1])) start--;
  // A name of digits alone, or digits without a separator as in "Sunset98", is left uncut and
  // counts as unnumbered.
  if (start == 0 || (name[start - 1] != '_' && name[start - 1] != '-')) return 0;
  long long value = 0;
  for (size_t i = start; i < end; i++) {
    value = value * 10 + (name[i] - '0');
    // Clamped in each round, so that a long run of digits cannot overflow |value| either.
    if (value > INT_MAX) value = INT_MAX;
  }
  // Cut before the limit is tested: "Sunset_20010101" becomes "Sunset" although its number then
  // counts as 0.
  name[start - 1] = 0;
  if (limit && value > kVersionLimit) return 0;
  return static_cast<int>(value);
}

bool IsAffixSeparator(char c) { return c == '_' || c == '-'; }

// Working data of one ReadConfig call.  Its blocks are given back however
// the reading ends, also when a fatal error is caught (the fuzz targets
// go on with the next input).
struct ConfigRun {
  // Candidates and entry fields live here and die with Release, so CreateCollection copies what a
  // collection keeps into g_pool.
  minimem_buffer* pool = nullptr;   // temporary: candidates, listing, fields
  unsigned char* config_text = nullptr;  // raw block of the config file
  const char* config_name = "";     // "" when none
  std::vector<CsvCandidate*> kept;  // one per key, sorted by key
  std::vector<Collection*> collections;
  bool any_wildcard = false;        // an entry held a '*'
  const ConfigHooks* hooks = nullptr;  // the switch parser's part

  ConfigRun() = default;
  // Two copies would free the same pool and text.
  ConfigRun(const ConfigRun&) = delete;
  ConfigRun& operator=(const ConfigRun&) = delete;
  ~ConfigRun() { Release(); }
  // Can run twice, because the pointers are cleared: ReadConfig calls it before loading the CSVs,
  // and the destructor calls it again. The pointers in |kept| must not be followed afterwards.
  void Release() {
    if (pool) mm_destroy(pool);
    pool = nullptr;
    if (config_text) RawFree(config_text);
    config_text = nullptr;
  }
};

// Reads a whole file; an empty file is read successfully.
bool ReadText(const char* path, unsigned char** buffer, size_t* capacity,
              uint32_t* length) {
  // A length of 0 can mean an empty file or a failed read, and only last_error tells them apart.
  // An old error left standing would make an empty file look unreadable.
  g_fileops.last_error = 0;
  *length = ReadWholeFile(path, buffer, capacity);
  return *length > 0 || g_fileops.last_error == 0;
}

// Turns a listed file into a candidate with its cleaned name, number and key, and with
// kill_duplicate_csv may rename the file on disk. A name that cleans to nothing still gives a
// candidate, but one with an empty key, which CollectCandidates passes over.
CsvCandidate* NewCandidate(ConfigRun* run, const DirEntry* entry) {
  CsvCandidate* c = static_cast<CsvCandidate*>(
      mm_alloc_aligned(run->pool, sizeof(CsvCandidate)));
  memset(c, 0, sizeof *c);
  c->path = mm_strdup(run->pool, entry->path);
  c->file_name = FileNamePart(c->path);
  c->stamp = entry->stamp;
  c->size = entry->size;
  // Cleaning only shortens the name, so the length of the file name is enough.
  char* clean = static_cast<char*>(mm_alloc(run->pool, strlen(c->file_name) + 1));
  c->number = CleanCsvName(c->file_name, clean, &c->rename);
  if (c->number == 0 && g_options.kill_duplicate_csv) {
    // Without a version in its name a CSV is numbered by its lines (an
    // empty one by 0); one that cannot be read keeps its name.
    uint32_t length;
    // Overwrites the shared file buffer. The config text is parsed after this point, so it has to
    // stay in a block of its own.
    if (ReadText(c->path, &g_file_buffer.data, &g_file_buffer.capacity, &length)) {
      c->number = CountLines(reinterpret_cast<const char*>(g_file_buffer.data));
      c->rename = true;
    }
  }
  // "_12.csv" ends up here: the number is taken off together with its separator, and nothing
  // remains.
  if (clean[0] == 0) {
    LogMessage(kLogConsole, "Illegal CSV name %s (ignored)\n", c->file_name);
    c->clean_name = clean;
    c->key = clean;
    return c;
  }
  c->clean_name = clean;
  c->key = static_cast<char*>(mm_alloc(run->pool, strlen(clean) + 1));
  CollectionKey(c->key, clean);
  if (g_options.kill_duplicate_csv && c->rename) {
    char new_name[kPathSize];
    char new_path[kPathSize];
    int n = CleanCsvFileName(c->file_name, clean, c->number, new_name, sizeof new_name);
    int dir_length = static_cast<int>(c->file_name - c->path);
    int m = snprintf(new_path, sizeof new_path, "%.*s%s", dir_length, c->path,
                     new_name);
    // snprintf returns the length it needed even when it cut the text, so kPathSize or more means
    // that the name is incomplete.
    bool fits = n < kPathSize && m < kPathSize;
    // The name is already clean: nothing to rename.
    if (fits && strcmp(new_name, c->file_name) == 0) return c;
    LogMessage(kLogConsole, "Rename %s to %s\n", c->file_name, new_name);
    if (!fits) {
      LogMessage(kLogConsole, "Couldn't rename %s: %s\n", c->path, "path too long");
    } else if (!HasCleanName(new_name, clean)) {
      // An affix that only the cut of another one laid bare would go on
      // the next run: the file would belong to another collection then.
      LogMessage(kLogConsole, "Couldn't rename %s: %s\n", c->path,
                 "the new name reads as another collection");
    } else if (MoveFile(c->path, new_path)) {
      // CreateCollection later copies this path, so it has to follow the file. file_name points
      // into path and is renewed with it.
      c->path = mm_strdup(run->pool, new_path);
      c->file_name = FileNamePart(c->path);
    } else {
      LogMessage(kLogConsole, "Couldn't rename %s: %s\n", c->path, SystemErrorText());
    }
  }
  return c;
}

// Falling number and size put the candidate to keep first among equal keys: 98 comes before 97,
// and of two files numbered 98 the larger one leads.
bool CandidateOrder(const CsvCandidate* a, const CsvCandidate* b) {
  int order = strcmp(a->key, b->key);
  if (order != 0) return order < 0;
  if (a->number != b->number) return a->number > b->number;
  return a->size > b->size;
}

// Lists the CSV directories and keeps, for every key, the candidate with
// the highest number (then the largest); the others are duplicates.
void CollectCandidates(ConfigRun* run) {
  StringList* listing = StringList::Create(run->pool, 100);
  for (int i = 0; i < g_options.csv_dirs->count; i++) {
    char pattern[kPathSize + 8];
    // Joined without a separator, so an entry of csv_dirs must bring its own. An empty entry gives
    // "*.*".
    snprintf(pattern, sizeof pattern, "%s*.*", g_options.csv_dirs->items[i]);
    ListMatching(listing, pattern, true);
  }
  std::vector<CsvCandidate*> all;
  for (int i = 0; i < listing->count; i++) {
    const DirEntry* entry = reinterpret_cast<const DirEntry*>(listing->items[i]);
    // A directory cannot be read as a CSV file.
    if (entry->is_dir || !EndsWithNoCase(entry->name, ".csv")) continue;
    all.push_back(NewCandidate(run, entry));
  }
  if (all.empty()) FatalError("No CSVs found");
  // Stable, so that candidates equal in key, number and size stay in listing order.
  std::stable_sort(all.begin(), all.end(), CandidateOrder);
  for (CsvCandidate* c : all) {
    if (c->key[0] == 0) continue;
    // Sorting made equal keys neighbours, so a look at the last kept one is enough. |kept| thereby
    // stays sorted, which the binary searches in FindByKey and HandleEntry rely on.
    if (run->kept.empty() || strcmp(run->kept.back()->key, c->key) != 0) {
      run->kept.push_back(c);
    } else {
      HandleDuplicateCsv(c, run->kept.back());
    }
  }
}

// |key| must already be in the form CollectionKey gives. The search yields the first key not below
// it, so equality is tested separately.
CsvCandidate* FindByKey(ConfigRun* run, const char* key) {
  auto it = std::lower_bound(
      run->kept.begin(), run->kept.end(), key,
      [](const CsvCandidate* c, const char* k) { return strcmp(c->key, k) < 0; });
  if (it == run->kept.end() || strcmp((*it)->key, key) != 0) return nullptr;
  return *it;
}

// The collection's picture directory, fully qualified, into |target|
// (kPathSize bytes).  False when it does not fit.
bool TargetDirectory(const char* name, const char* path_field, char* target) {
  std::string composed;
  if (path_field) {
    std::string path(path_field);
    std::replace(path.begin(), path.end(), kAltSeparator, kPathSeparator);
    // Only a relative path goes below the picture directory: with "pics/" the field "a\b" becomes
    // "pics/a/b", while one starting with a separator stands alone.
    if (g_options.picture_dir[0] && path[0] != kPathSeparator)
      composed = g_options.picture_dir;
    composed += path;
  } else {
    composed = std::string(g_options.picture_dir) + name;
    if (g_options.index_subdirs) {
      // "Sunset_extra" goes below "Sunset" as "Sunset/extra".
      for (const char* word : {"index", "extra", "extras"}) {
        size_t n = strlen(word);
        // The strict comparison guarantees a character in front of the word, which is read below.
        if (composed.size() > n &&
            strcasecmp(composed.c_str() + composed.size() - n, word) == 0) {
          size_t at = composed.size() - n;
          if (IsAffixSeparator(composed[at - 1])) {
            composed[at - 1] = kPathSeparator;
          } else {
            composed.insert(at, 1, kPathSeparator);
          }
          break;
        }
      }
    }
  }
  if (FullPath(composed.c_str(), kPathSize, target) == 0) return true;
  // Kept as composed when it cannot be made fully qualified.
  if (composed.size() >= static_cast<size_t>(kPathSize)) return false;
  memcpy(target, composed.c_str(), composed.size() + 1);
  return true;
}

// The collection's report file; "none" for no report.
std::string ReportPath(const char* name, const char* report_field,
                       bool no_report) {
  if (no_report) return "none";
  if (report_field) {
    // A report field that holds a separator is taken as a path of its own; a bare file name goes
    // into the report directory.
    if (g_options.report_dir[0] && !strchr(report_field, kPathSeparator))
      return std::string(g_options.report_dir) + report_field;
    return report_field;
  }
  return std::string(g_options.report_dir) + name + ".txt";
}

void CreateCollection(ConfigRun* run, CsvCandidate* candidate, const char* name,
                      const char* path_field, const char* report_field,
                      bool no_report) {
  char target[kPathSize];
  std::string report = ReportPath(name, report_field, no_report);
  // Tested before NewCollection, so a refused entry leaves neither a half-filled collection nor a
  // candidate marked as used.
  if (!TargetDirectory(name, path_field, target) ||
      report.size() >= static_cast<size_t>(kPathSize)) {
    // Refused rather than cut: a cut path would name another place.
    LogMessage(kLogConsole, "Path for collection %s is too long - ignored\n", name);
    return;
  }
  Collection* c = NewCollection();
  c->name = mm_strdup(g_pool, name);
  // A name here marks the CSV as taken. It is the copy in g_pool, which later messages about the
  // same CSV can print.
  candidate->used_by = c->name;
  c->key = static_cast<char*>(mm_alloc(g_pool, strlen(name) + 1));
  CollectionKey(c->key, name);
  c->csv_path = mm_strdup(g_pool, candidate->path);
  c->csv_name = FileNamePart(c->csv_path);
  c->csv_stamp = candidate->stamp;
  c->target_dir = mm_strdup(g_pool, target);
  c->report_path = mm_strdup(g_pool, report.c_str());
  int length = DisplayWidth(name);
  if (length > g_db.longest_name) g_db.longest_name = length;
  run->collections.push_back(c);
}

// One collection entry: its name fields and its -p / -r settings.
void HandleEntry(ConfigRun* run, char** fields, int count) {
  const char* first = fields[0];
  if (first[0] == '#') return;
  if (first[0] == '-') {
    // Just the first three characters are compared, so that a directory can follow in the same
    // field. Collections created before this line keep the paths already composed for them.
    if (strncasecmp(first, "-dp", 3) == 0 || strncasecmp(first, "-dr", 3) == 0) {
      run->hooks->entry_directory(first);
    } else {
      FatalError("switch %s is not allowed among the collections", first);
    }
    return;
  }
  if (EndsWithNoCase(first, ".csv")) {
    FatalError(
        "The configfile %s is of old style\n(CSV filenames instead of "
        "collection names)\n",
        run->config_name);
  }
  std::vector<const char*> names = {first};
  const char* path_field = nullptr;
  const char* report_field = nullptr;
  bool no_report = false;
  for (int i = 1; i < count; i++) {
    const char* f = fields[i];
    if (f[0] == '#') break;
    if (f[0] == '-') {
      // "-p" needs a text behind it, and without one it ends as an unknown switch. "-r" with a
      // text names the report, while "-r" alone turns it off. When a setting is repeated, the last
      // one counts.
      if (f[1] == 'p' && f[2] != 0) {
        path_field = f + 2;
      } else if (f[1] == 'r') {
        report_field = f[2] ? f + 2 : nullptr;
        no_report = f[2] == 0;
      } else {
        FatalError("unknown switch %s in config file behind entry %s", f, first);
      }
    } else if (f[0] != 0) {
      // Further plain fields are alternative names for the same collection.
      names.push_back(f);
    }
  }

  std::vector<CsvCandidate*> selected;
  bool wildcard = strchr(first, '*') != nullptr;
  if (wildcard) run->any_wildcard = true;
  // A leading '*' selects every kept candidate, whatever follows it.
  if (first[0] == '*') {
    selected = run->kept;
  } else if (wildcard) {
    std::vector<char> key(strlen(first) + 1);
    CollectionKey(key.data(), first);
    size_t n = strlen(key.data());
    // Keys with a common beginning are neighbours in the sorted list, so the walk starts at the
    // first possible match and stops at the first mismatch.
    auto it = std::lower_bound(
        run->kept.begin(), run->kept.end(), key.data(),
        [](const CsvCandidate* c, const char* k) { return strcmp(c->key, k) < 0; });
    for (; it != run->kept.end() && strncmp((*it)->key, key.data(), n) == 0; ++it)
      selected.push_back(*it);
  } else {
    std::vector<CsvCandidate*> found;
    CsvCandidate* winner = nullptr;
    for (const char* name : names) {
      std::vector<char> key(strlen(name) + 1);
      CollectionKey(key.data(), name);
      CsvCandidate* c = FindByKey(run, key.data());
      if (!c) continue;
      found.push_back(c);
      // The highest number among the alternative names wins, and on a tie the name given first. If
      // two names lead to CSVs numbered 97 and 98, the one with 98 is used.
      if (!winner || c->number > winner->number) winner = c;
    }
    if (!winner) {
      LogMessage(kLogConsole, "No CSV file found for collection %s\n", first);
      return;
    }
    for (CsvCandidate* c : found) {
      // Only marked here. ReadConfig treats it as a duplicate after the last entry, unless some
      // entry has used it by then.
      if (c != winner) c->superseded_by = winner;
    }
    selected.push_back(winner);
  }

  for (CsvCandidate* c : selected) {
    // A CSV serves one collection. A wildcard passes over taken ones in silence, so entries in
    // front of a "*" keep their own settings, while a named entry is reported.
    if (c->used_by) {
      if (!wildcard) {
        LogMessage(kLogConsole, "Collection %s ignored: %s already used for %s\n", first,
                   c->file_name, c->used_by);
      }
      continue;
    }
    // Otherwise a later wildcard would bring back the CSV that lost to another name of its entry.
    if (wildcard && c->superseded_by) continue;
    // A wildcard entry holds a pattern and no name, so the collection is called after its CSV.
    CreateCollection(run, c, wildcard ? c->clean_name : first, path_field,
                     report_field, no_report);
  }
}

// The head: comments and switch lines up to the first collection entry.
// Returns where the body begins.
const char* ReadHead(ConfigRun* run, const char* p) {
  while (true) {
    while (IsSpace(static_cast<unsigned char>(*p))) p++;
    if (*p == '#' || *p == ';') {
      p = SkipToLineEnd(p);
    } else if (*p == '-' || *p == '/') {
      // Caught before the split into words, because this text runs to the end of the line, blanks
      // included.
      if (p[1] == 'r' && p[2] == 'I') {
        const char* end = SkipToLineEnd(p + 3);
        // Copied into g_pool, since g_db keeps it after the temporary pool is gone.
        g_db.report_info = PoolCopy(g_pool, p + 3, end - (p + 3));
        p = end;
        continue;
      }
      const char* end = p;
      while (*end && !IsSpace(static_cast<unsigned char>(*end))) end++;
      char* word = PoolCopy(run->pool, p, end - p);
      LogMessage(kLogOnly, " %s", word);
      run->hooks->parse_switch(word);
      p = end;
    } else {
      // The first character that starts neither a comment nor a switch begins the body. At the end
      // of the text the body is empty.
      return p;
    }
  }
}

void ReadBody(ConfigRun* run, const char* p) {
  const char* starts[kMaxConfigFields];
  int lengths[kMaxConfigFields];
  char* fields[kMaxConfigFields];
  int count;
  // Each call moves |p| behind the fields it returned, and a count of 0 ends the body.
  while ((count = SplitFields(&p, kMaxConfigFields, starts, lengths, false,
                              false)) != 0) {
    // Empty fields (",Sunset", "\"\" Sunset") name nothing: the first
    // field with a text names the entry.  An entry named "" would take a
    // CSV with the picture directory itself as its target.
    int kept = 0;
    for (int i = 0; i < count; i++) {
      if (lengths[i] > 0) fields[kept++] = PoolCopy(run->pool, starts[i], lengths[i]);
    }
    if (kept > 0) HandleEntry(run, fields, kept);
  }
}

void ListUnusedCollections(ConfigRun* run) {
  // After a wildcard the list is meant to replace it, so used collections are printed too. Without
  // one it shows just those still unused.
  LogMessage(kLogOnly, run->any_wildcard
                    ? "\nIf you want to get rid of the Wildcards just copy the "
                      "following to your config file:\n\n"
                    : "\nCollections currently not used in the config file:\n\n");
  for (const CsvCandidate* c : run->kept) {
    if (!run->any_wildcard && c->used_by) continue;
    // A name with a blank is quoted, so that it reads as one field when pasted into the config
    // file.
    LogMessage(kLogOnly, strchr(c->clean_name, ' ') ? "\"%s\"\n" : "%s\n", c->clean_name);
  }
  LogMessage(kLogOnly, "\n");
}

// Reads every collection's CSV; collections whose CSV cannot be read are
// dropped, so that numbers stay dense.
void LoadCollections() {
  int i = 0;
  while (i < g_db.collection_count) {
    Collection* c = g_db.collections[i];
    uint32_t length;
    if (!ReadText(c->csv_path, &g_file_buffer.data, &g_file_buffer.capacity,
                  &length)) {
      // Closes the gap and leaves |i| alone, so the next collection takes this number. If the
      // second of three cannot be read, the third becomes number 1 and the count drops to 2.
      memmove(&g_db.collections[i], &g_db.collections[i + 1],
              sizeof(Collection*) * (g_db.collection_count - i - 1));
      g_db.collection_count--;
      continue;
    }
    // Points into the shared buffer, which the next round overwrites.
    const char* text = reinterpret_cast<const char*>(g_file_buffer.data);
    int lines = CountLines(text);
    // Sized by lines, before it is known how many become entries, and with at least one place so
    // that the request is never empty.
    c->pictures = static_cast<PictureEntry*>(
        mm_alloc_aligned(g_pool, sizeof(PictureEntry) * (lines > 0 ? lines : 1)));
    c->number = i;
    int no_crc = ReadCsv(i, text);
    char flag = c->described_count ? 'D' : c->ecsv ? 'E' : ' ';
    LogMessage(kLogOnly,
               "CSV-File %3d  %3s %c Lines %4d  \"%s\"  \"%s\"   Path \"%s\"   "
               "Report \"%s\"\n",
               i, no_crc == 0 ? "CRC" : "", flag, c->picture_count, c->name,
               c->csv_name, c->target_dir, FileNamePart(c->report_path));
    g_db.total_pictures += c->picture_count;
    g_db.total_bytes += c->total_bytes;
    if (c->picture_count > g_db.largest_collection)
      g_db.largest_collection = c->picture_count;
    if (g_options.rename_csv) {
      char canonical[kPathSize];
      char new_path[kPathSize];
      // "Sunset" with 120 pictures becomes "Sunset_120.csv". The count is known only after
      // ReadCsv, so the rename has to come this late.
      int n = snprintf(canonical, sizeof canonical, "%s_%d.csv", c->name,
                       c->picture_count);
      int dir_length = static_cast<int>(c->csv_name - c->csv_path);
      int m = snprintf(new_path, sizeof new_path, "%.*s%s", dir_length,
                       c->csv_path, canonical);
      if (n < kPathSize && strcmp(canonical, c->csv_name) != 0) {
        LogMessage(kLogVerbose, "rename %s to %s\n", c->csv_name, canonical);
        // The length is tested first, so that no move is tried with a cut path.
        if (m < kPathSize && MoveFile(c->csv_path, new_path)) {
          // csv_name points into csv_path, so the two are replaced together.
          c->csv_path = mm_strdup(g_pool, new_path);
          c->csv_name = FileNamePart(c->csv_path);
        } else {
          LogMessage(kLogConsole, "Couldn't rename %s: %s\n", c->csv_path,
                     m < kPathSize ? SystemErrorText() : "path too long");
        }
      }
    }
    i++;
  }
}

}  // namespace

// |clean| needs room for the whole file name with its terminator. |rename| is set to true or left
// alone, so the caller must give it a start value.
int CleanCsvName(const char* file_name, char* clean, bool* rename) {
  strcpy(clean, file_name);
  char* dot = strrchr(clean, '.');
  if (dot) *dot = 0;
  size_t n = strlen(clean);
  // "Sunset_98f" is version 98 of Sunset.
  if (n >= 2 && (clean[n - 1] == 'f' || clean[n - 1] == 'F') && IsDigit(clean[n - 2]))
    clean[n - 1] = 0;
  // For "Sunset_98f.csv" the extension and the "f" are gone by now, which leaves 98 to be taken
  // and "Sunset" as the name.
  int number = TakeNumber(clean, true);
  StringList* affixes = g_options.affixes;
  for (int i = 0; affixes && i < affixes->count; i++) {
    const char* affix = affixes->items[i];
    // The two lists run in parallel: a text that is not empty at the same index means that taking
    // off this affix asks for a rename.
    bool remove = g_options.affix_remove->items[i][0] != 0;
    // Each affix sees what the ones before it left over, so their order can change the result.
    const char* behind = FoldedPrefixMatch(affix, clean);
    if (behind) {
      if (IsAffixSeparator(*behind)) behind++;
      // Source and target overlap, which memcpy does not allow.
      memmove(clean, behind, strlen(behind) + 1);
      if (remove) *rename = true;
    }
    const char* tail = FoldedSuffixMatch(affix, clean);
    if (tail) {
      char* cut = clean + (tail - clean);
      if (cut > clean && IsAffixSeparator(cut[-1])) cut--;
      *cut = 0;
      if (remove) *rename = true;
    }
  }
  // A number can come to light only after the cut: with the affix "new", "Sunset_12_new" shows no
  // digits at its end at first and then gives 12. Numbers above kVersionLimit count here.
  if (number == 0) number = TakeNumber(clean, false);
  return number;
}

// The number 0 stands for none and is left out of the name. The result is the length needed, by
// which the caller recognises a cut name.
int CleanCsvFileName(const char* file_name, const char* clean, int number, char* out,
                     size_t size) {
  const char* dot = strrchr(file_name, '.');
  if (!dot) dot = "";
  return number != 0 ? snprintf(out, size, "%s_%d%s", clean, number, dot)
                     : snprintf(out, size, "%s%s", clean, dot);
}

// Runs a planned name through the same cleaning as the next run would, and accepts it only if the
// same collection name comes out.
bool HasCleanName(const char* file_name, const char* clean) {
  std::string cleaned(strlen(file_name) + 1, '\0');
  bool rename = false;
  CleanCsvName(file_name, &cleaned[0], &rename);
  return strcmp(cleaned.c_str(), clean) == 0;
}

// The steps depend on each other. The head comes before the CSV search, because its switches apply
// to it; the body comes after, because entries choose among the candidates found. Beaten
// candidates wait until the last entry is handled. Collections are sorted before they are loaded,
// since their index becomes their number, and the picture index is built last, from the loaded
// pictures.
void ReadConfig(const char* config_name, const ConfigHooks& hooks) {
  ConfigRun run;
  run.hooks = &hooks;
  run.pool = mm_create(16384, 1024);
  run.config_name = config_name ? config_name : "";
  run.any_wildcard = false;
  g_db.total_pictures = 0;
  g_db.total_bytes = 0;

  StringList* singles = g_options.singles;
  if (singles && singles->count > 0) {
    LogMessage(kLogConsole, "\nProcessing collections ");
    for (int i = 0; i < singles->count; i++) LogMessage(kLogConsole, "%s ", singles->items[i]);
    LogMessage(kLogConsole, "\n");
  }

  const char* body = "";
  if (config_name) {
    uint32_t length;
    if (!ReadText(config_name, &run.config_text, nullptr, &length))
      FatalError("Cannot open configfile %s", config_name);
    body = ReadHead(&run, reinterpret_cast<const char*>(run.config_text));
  }
  if (g_options.make_csv) FatalError("switch -C not allowed in config file");

  // Without a CSV directory the one of the config file is searched: "conf/my.cfg" gives "conf/"
  // with its slash. A name without a slash gives "", the working directory.
  if (g_options.csv_dirs->count == 0) {
    const char* name = config_name ? config_name : "";
    const char* slash = strrchr(name, kPathSeparator);
    std::string dir(name, slash ? slash + 1 - name : 0);
    StringList::Add(g_options.csv_dirs, dir.c_str());
  }
  LogMessage(kLogOnly, "\n\n");
  hooks.head_read();

  CollectCandidates(&run);

  // A -s among the head's switches replaces the body as well.
  if (singles && singles->count > 0) {
    for (int i = 0; i < singles->count; i++) {
      // A single is handled as an entry with one field, so wildcards and messages work as they do
      // in the body.
      char* fields[1] = {singles->items[i]};
      HandleEntry(&run, fields, 1);
    }
  } else {
    ReadBody(&run, body);
  }

  // Waits for the last entry, because a candidate beaten in one entry may still be used by another
  // that names it directly.
  for (CsvCandidate* c : run.kept) {
    if (c->superseded_by && !c->used_by) HandleDuplicateCsv(c, c->superseded_by);
  }

  // Names that are equal when folded stay in the order of the config file.
  std::stable_sort(run.collections.begin(), run.collections.end(),
                   [](const Collection* a, const Collection* b) {
                     return FoldedCompare(a->name, b->name) < 0;
                   });
  int count = static_cast<int>(run.collections.size());
  g_db.collections = static_cast<Collection**>(
      mm_alloc_aligned(g_pool, sizeof(Collection*) * (count > 0 ? count : 1)));
  std::copy(run.collections.begin(), run.collections.end(), g_db.collections);
  g_db.collection_count = count;

  if (g_options.bad_dir[0] == 0) {
    char bad[2 * kPathSize];
    int n = snprintf(bad, sizeof bad, "%sBadPictures", g_options.picture_dir);
    // Refused rather than cut: a cut name would be another directory.
    if (n >= kPathSize) FatalError("Directory name %s is too long", bad);
    memcpy(g_db.bad_dir, bad, n + 1);
  } else {
    snprintf(g_db.bad_dir, sizeof g_db.bad_dir, "%s", g_options.bad_dir);
    size_t n = strlen(g_db.bad_dir);
    // The length test keeps a lone separator, the root directory, intact.
    if (n > 1 && g_db.bad_dir[n - 1] == kPathSeparator) g_db.bad_dir[n - 1] = 0;
  }

  // Must run before Release, as it reads the candidates in the temporary pool.
  if (g_options.list_unused) ListUnusedCollections(&run);

  // Nothing below needs the candidates or the config text, so their memory is returned before the
  // CSVs are loaded.
  run.Release();

  LogMessage(kLogConsole, "Configfile %s contains %d collections\nReading CSV-Files...\n",
             config_name ? config_name : "", g_db.collection_count);
  LoadCollections();

  LogMessage(kLogConsole, "Total Pics: %d\n", g_db.total_pictures);
  if (g_db.total_pictures == 0) FatalError("No pictures found in CSV-Files");
  StringList* extensions = g_run.extensions;
  // A single extension is just the default one and is not worth a line.
  if (extensions && extensions->count > 1) {
    LogMessage(kLogOnly, "File extensions in collections:");
    for (int i = 0; i < extensions->count; i++)
      LogMessage(kLogOnly, " .%s", extensions->items[i]);
    LogMessage(kLogOnly, "\n");
  }
  BuildPictureIndex();
}
