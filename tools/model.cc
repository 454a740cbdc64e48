// Model collections (-M): every picture of one model, found by a fuzzy
// search over the names and descriptions of the whole database, listed in
// the log, written as a CSV file and an AIS image list, and copied.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "database/collection.h"
#include "platform/fileops.h"
#include "platform/links.h"
#include "platform/listing.h"
#include "tools/tools.h"
#include "trading/trading.h"

namespace {

// -Mp's copy: a hard link or a clone where --link asks for one and the
// file system has it (never a symbolic link: the copies are files).
bool CopyModelPicture(const char* source, const char* target) {
  int mode = g_options.link_mode;
  if (mode != kLinkHard && mode != kLinkReflink) return CopyFileLogged(source, target);
  LogMessage(kLogVerbose, "Copy %s to %s\n", source, target);
  int error = 0;
  FileStamp stamp = FileExists(source, 0) ? g_fileops.last_file_stamp : FileStamp{0, 0};
  if (LinkInsteadOfCopy(mode == kLinkHard ? kHardLink : kCloneLink, source, target, kFlushNow,
                        &stamp, &error))
    return true;
  if (!error) return false;  // the name is taken
  bool ok = CopyFile(source, target);
  if (ok) CountLinkFallback(error, mode == kLinkReflink);
  return ok;
}

// Texts this long are no name or description worth searching.
constexpr size_t kLongestText = 997;
// Name of the model CSV while it is being written.
constexpr const char* kTemporaryCsv = "MGMCxxxx.csv";

// The grams of a key, cut once and searched for in every text.  A gram
// the key holds twice is kept once with the weight of both.
struct Gram {
  const char* text;  // inside the key
  int length;
  int weight;        // sum of the lengths of its copies in the key
  int next;          // next gram in the same bucket, or -1
};
// Grams are found by their first two bytes: one pass over the text looks
// each position up here, instead of one search of the whole text per gram.
constexpr int kBucketBits = 12;
constexpr int kMaxGrams = 2 * kPathSize;
struct PreparedKey {
  const char* key;
  Gram grams[kMaxGrams];
  int gram_count;
  int tried;   // weight of all grams: 3 per trigram, k per k-gram
  int k;       // length of the long grams, 5 or 2
  int16_t bucket[1 << kBucketBits];  // first gram of each bucket, or -1
};

int BucketOf(unsigned char first, unsigned char second) {
  return ((first << 4) ^ second) & ((1 << kBucketBits) - 1);
}

void AddGram(PreparedKey* prepared, const char* text, int length) {
  prepared->tried += length;
  for (int g = 0; g < prepared->gram_count; g++) {
    Gram& gram = prepared->grams[g];
    if (gram.length == length && memcmp(gram.text, text, length) == 0) {
      gram.weight += length;
      return;
    }
  }
  int b = BucketOf(static_cast<unsigned char>(text[0]), static_cast<unsigned char>(text[1]));
  prepared->grams[prepared->gram_count] = Gram{text, length, length, prepared->bucket[b]};
  prepared->bucket[b] = static_cast<int16_t>(prepared->gram_count++);
}

void PrepareKey(const char* key, PreparedKey* prepared) {
  prepared->key = key;
  prepared->gram_count = 0;
  prepared->tried = 0;
  memset(prepared->bucket, 0xFF, sizeof prepared->bucket);
  // A key is at most a model name long; a longer one is cut, never overrun.
  int n = static_cast<int>(strnlen(key, kPathSize - 1));
  int k = n >= 7 ? 5 : 2;
  prepared->k = k;
  // A gram that straddles the end of one word and the start of the next
  // (a space inside, not in front) says little about the name.
  for (int i = 0; i + 3 <= n; i++) {
    if (key[i + 1] == ' ' && key[i] != ' ') continue;
    AddGram(prepared, key + i, 3);
  }
  for (int j = 0; j + k <= n; j++) {
    if (key[j + k - 2] == ' ' && key[j] != ' ') {
      j += k - 3;  // this position and the next k - 3 ones
      continue;
    }
    AddGram(prepared, key + j, k);
  }
}

// FuzzyNormalize of a text that is not UTF-8 works byte by byte, so it is
// once made into a table.
struct NormalizeTable {
  unsigned char map[256];
  NormalizeTable() {
    for (int c = 0; c < 256; c++) {
      char one[2] = {static_cast<char>(c), 0};
      if (c != 0) FuzzyNormalize(one);
      map[c] = static_cast<unsigned char>(one[0]);
    }
  }
};

// Sum of the weights of the key's grams that occur in |hay|.
int FoundWeight(const PreparedKey& prepared, const unsigned char* hay, size_t length) {
  bool found[kMaxGrams];
  memset(found, 0, static_cast<size_t>(prepared.gram_count));
  int missing = prepared.gram_count;
  int weight = 0;
  for (size_t p = 0; p + 1 < length; p++) {
    for (int g = prepared.bucket[BucketOf(hay[p], hay[p + 1])]; g >= 0;) {
      const Gram& gram = prepared.grams[g];
      size_t n = static_cast<size_t>(gram.length);
      if (!found[g] && p + n <= length && memcmp(hay + p, gram.text, n) == 0) {
        found[g] = true;
        weight += gram.weight;
        if (--missing == 0) return weight;
      }
      g = gram.next;
    }
  }
  return weight;
}

int PreparedScore(const PreparedKey& prepared, const char* text) {
  // Made on first use, when the fold table it depends on exists.
  static const NormalizeTable table;
  unsigned char haystack[kLongestText + 2];
  haystack[0] = ' ';
  // Folded while the length is found; a text too long stops the loop.
  unsigned char bits = 0;
  size_t length = 0;
  for (; text[length] != 0 && length <= kLongestText; length++) {
    unsigned char c = static_cast<unsigned char>(text[length]);
    bits |= c;
    haystack[length + 1] = table.map[c];
  }
  if (length > kLongestText) {
    LogMessage(kLogConsole, "Comment too long: %s\n", text);
    return 0;
  }
  if (prepared.tried == 0) return -1;
  size_t hay_length = length + 1;
  if (bits >= 0x80 && IsUtf8Text(text, length)) {
    // By characters: an accented letter becomes one plain letter.
    char* rest = reinterpret_cast<char*>(haystack + 1);
    memcpy(rest, text, length + 1);
    FuzzyNormalize(rest);
    hay_length = 1 + strlen(rest);
  }
  int weight = FoundWeight(prepared, haystack, hay_length);
  return static_cast<int>(static_cast<double>(weight) * 100.0 / prepared.tried);
}

// The model CSV line of an entry.
void WriteModelLine(FILE* out, const Collection* c, const PictureEntry* entry,
                    int hits) {
  if (g_options.rename_model) {
    fprintf(out, "%s%03d,%u,", g_options.new_name, hits, entry->size);
  } else {
    const char* name = TempNameWithoutExtension(entry->file_name);
    if (strchr(entry->file_name, ','))
      fprintf(out, "\"%s\",%u,", name, entry->size);
    else
      fprintf(out, "%s,%u,", name, entry->size);
  }
  if (g_options.model_csv == 2) fprintf(out, "%08X,", entry->crc);
  fputs(c->name, out);
  if (g_options.rename_model)
    fprintf(out, " %s", TempNameWithoutExtension(entry->file_name));
  fprintf(out, ": %s\n", entry->description);
}

// The copy directory: the -dt directory and the model's name made safe for
// a file name, ending in the separator.
void CopyDirectory(char* dir, size_t size) {
  char model[kPathSize];
  snprintf(model, sizeof model, "%s", g_options.model_name);
  SanitizeFileName(model);
  int n = snprintf(dir, size, "%s%s%c", g_options.trading_dir, model, kPathSeparator);
  if (n < 0 || static_cast<size_t>(n) >= size)
    FatalError("Directory %s%s is too long", g_options.trading_dir, model);
}

}  // namespace

int FuzzyScore(const char* key, const char* text) {
  PreparedKey prepared;
  PrepareKey(key, &prepared);
  return PreparedScore(prepared, text);
}

void MakeModelCollection() {
  char key[kPathSize];
  snprintf(key, sizeof key, "%s", g_options.model_name);
  FuzzyNormalize(key);
  PreparedKey prepared;
  PrepareKey(key, &prepared);
  const int threshold = g_options.fuzzy_threshold;

  FILE* ais = nullptr;
  if (g_options.model_ais) {
    char ais_name[kPathSize + 4];
    snprintf(ais_name, sizeof ais_name, "%s.ais", g_options.model_name);
    ais = OpenOutputFile(ais_name, "writing");
    LogMessage(kLogConsole, "Making AIS file %s\n", ais_name);
  }
  FILE* csv = nullptr;
  if (g_options.model_csv) csv = OpenOutputFile(kTemporaryCsv, "writing");
  char copy_path[2 * kPathSize];
  size_t copy_dir_length = 0;
  if (g_options.model_copy) {
    CopyDirectory(copy_path, kPathSize);
    MakeDirectories(copy_path);
    copy_dir_length = strlen(copy_path);
  }

  LogMessage(kLogConsole, "Searching database for \"%s\", threshold is %d ...\n", key, threshold);
  int hits = 0;
  int copied = 0;
  int ais_entries = 0;
  for (int ci = 0; ci < g_db.collection_count; ci++) {
    const Collection* c = g_db.collections[ci];
    for (int i = 0; i < c->picture_count; i++) {
      const PictureEntry* entry = &c->pictures[i];
      int s1 = PreparedScore(prepared, entry->file_name);
      int s2 = PreparedScore(prepared, entry->description);
      if (s1 >= threshold || s2 >= threshold) {
        // A key too short for any gram scores -1 and never gets here.
        LogMessage(kLogOnly, "%3d %3d %s  %s  %s\n", s1, s2, c->name, entry->file_name,
                   entry->description);
        hits++;
        if (csv) WriteModelLine(csv, c, entry, hits);
        if ((g_options.model_copy || ais) && entry->state != kMissing) {
          const char* source = FindPictureSource(entry);
          if (!source) continue;
          if (g_options.model_copy) {
            char* name = copy_path + copy_dir_length;
            size_t room = sizeof copy_path - copy_dir_length;
            int n = g_options.rename_model
                        ? snprintf(name, room, "%s%03d.%s", g_options.new_name, hits,
                                   g_options.default_ext)
                        : snprintf(name, room, "%s", entry->file_name);
            if (n < 0 || static_cast<size_t>(n) >= room)
              LogMessage(kLogConsole, "Can't copy %s: the name in %s is too long\n", source,
                         copy_path);
            else if (CopyModelPicture(source, copy_path))
              copied++;
          }
          if (ais) {
            char full[kPathSize];
            if (FullPath(source, sizeof full, full) != 0)
              snprintf(full, sizeof full, "%s", source);
            fprintf(ais, "\"%s\"\n", full);
            ais_entries++;
          }
        }
      } else if (s1 + 20 >= threshold || s2 + 20 >= threshold) {
        LogMessage(kLogOnly, "(%3d %3d %s  %s  %s)\n", s1, s2, c->name, entry->file_name,
                   entry->description);
      }
    }
  }

  if (ais) {
    CloseOutputFile(ais);
    LogMessage(kLogConsole, "Created AIS file with %d entries\n", ais_entries);
  }
  if (g_options.model_copy) {
    copy_path[copy_dir_length] = 0;
    LogMessage(kLogConsole, "%d pics of %d copied to %s\n", copied, hits, copy_path);
  }
  if (csv) {
    CloseOutputFile(csv);
    char final_name[kPathSize + 32];
    snprintf(final_name, sizeof final_name, "MGMC_%s_%d.csv",
             g_options.rename_model ? g_options.new_name : g_options.model_name, hits);
    SanitizeFileName(final_name);
    if (FileExists(final_name, 0)) DeleteToWastebasket(final_name);
    if (MoveFile(kTemporaryCsv, final_name))
      LogMessage(kLogConsole, "%d entries written to %s\n", hits, final_name);
    else
      LogMessage(kLogConsole, "Couldn't rename %s to %s: %s\n", kTemporaryCsv, final_name,
                 SystemErrorText());
  }
}
