// Trading with every item of the run: the ask, offer and missing lists,
// the giving of pictures by copy or through zip children, and the need
// list that takes the place of the partner's file.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "core/run.h"
#include "core/units.h"
#include "database/collection.h"
#include "platform/archive.h"
#include "platform/fileops.h"
#include "platform/links.h"
#include "platform/listing.h"
#include "platform/safeio.h"
#include "platform/zip.h"
#include "sorting/check.h"
#include "trading/trading.h"

namespace {

// Give counts up to this many are pictures, above it kilobytes.
constexpr int kGiveCountInPictures = 500;
// Zip sizes from this many on are kilobytes, below it pictures.
constexpr int kZipSizeInKilobytes = 500;
// Beyond this many pictures the random order is not used.
constexpr int32_t kRandomOrderLimit = 32767;
// The zip size an E-CSV is given with when no zip size is set.
constexpr int kEcsvZipSize = 5;

// One zip file started for the current item.
struct GivenZip {
  int slot;                          // its child's slot, -1 = zip did not start
  std::vector<PictureEntry*> given;  // the pictures handed to it
  std::string path;                  // the zip file
  std::vector<std::string> stored;   // the name each of given is stored under
  std::vector<std::string> sources;  // the file each of given was taken from
};

struct GiveState {
  int64_t pictures_given;      // run-wide pictures given
  int64_t kilobytes_given;     // run-wide kilobytes (units of 1000) given
  bool stop;                   // the give count is reached: no further item
  int zip_size;                // -tz as giving uses it (0 when faking, 5 for an E-CSV)
  std::vector<int32_t> order;  // the give order, reused for every item
  // The current item:
  int64_t item_given;          // pictures given for it
  int64_t item_kilobytes;      // their kilobytes
  int zip_pictures;            // pictures in the zip being filled
  double zip_bytes;            // bytes in the zip being filled
  bool zip_open;               // a zip is being filled
  int last_zip;                // number of the last zip started
  FILE* zip_log;               // "zip.log", open from the item's first zip
  std::vector<GivenZip> zips;  // the item's zips, oldest first
  std::vector<PictureEntry*> copied;  // the item's pictures given by copy
  bool keep_partner_file;      // some pictures did not reach the partner after all
  bool partner_file_replaced;  // a list took the partner's file's name (the
                               // file itself is in the wastebasket)
  bool havelist;               // the item is a havelist: it stays until all
                               // its collections are given
};
GiveState g_give;

struct ListKind {
  const char* file;     // "%sask.txt" and so on, without the extension
  const char* heading;  // the heading line
  const char* footer;   // "\n%d files to ask for (%d k)\n" and so on
  const char* message;  // logged with the count afterwards, or null
};

const ListKind kAskList = {"ask", "Please send me some of these files I'm missing:",
                           "\n%d files to ask for (%d k)\n", "%d files to ask for\n"};
const ListKind kOfferList = {"offer", "I can offer you these files I have:",
                             "\n%d files to offer (%d k)\n", "%d files to offer\n"};
const ListKind kMissingList = {"missing", "Files missing in both collections:",
                               "\n%d files missing (%d k)\n", "%d files missing\n"};
const ListKind kNeedList = {"need", "My trading partner is missing:",
                            "\n%d files needed (%d k)\n", nullptr};

bool AskListTakes(const PictureEntry& e) {
  return e.partner_state == kPartnerHas && e.state == kMissing;
}
bool OfferListTakes(const PictureEntry& e) {
  return e.partner_state == kPartnerMisses && e.state == kHave;
}
bool MissingListTakes(const PictureEntry& e) {
  return e.partner_state == kPartnerMisses && e.state != kHave;
}
bool NeedListTakes(const PictureEntry& e) { return e.partner_state == kPartnerMisses; }

// "<trading dir><file>.txt", or with |named| "<trading dir><file>_<name>.txt".
std::string ListPath(const char* file, bool named, const Collection* c) {
  std::string path = g_options.trading_dir;
  path += file;
  if (named) path.append("_").append(c->name);
  return path + ".txt";
}

// Writes the list when at least one picture qualifies; returns the count.
int32_t WriteList(const ListKind& kind, const std::string& path, const Collection* c,
                  bool (*takes)(const PictureEntry&)) {
  int32_t count = 0;
  for (int32_t i = 0; i < c->picture_count; i++) count += takes(c->pictures[i]);
  if (count > 0) {
    FILE* out = OpenOutputFile(path.c_str(), "writing");
    fprintf(out, "%s automatically generated trading list\n%sCollection: %s\nCSV file:   %s\n\n",
            kProgramName, g_run.start_text, c->name, c->csv_name);
    fprintf(out, "%s\n\n", kind.heading);
    double bytes = 0;
    for (int32_t i = 0; i < c->picture_count; i++) {
      const PictureEntry& e = c->pictures[i];
      if (!takes(e)) continue;
      const char* name = TempNameWithoutExtension(e.file_name);
      fprintf(out, "%*s      %8u      %s\n", PadWidth(name, -c->name_width), name, e.size,
              e.description);
      bytes += e.size;
    }
    fprintf(out, kind.footer, count, ToKilobytes(bytes));
    CloseOutputFile(out);
  }
  if (kind.message) LogMessage(kLogConsole, kind.message, count);
  return count;
}

// The give order of a collection of |n| pictures.
void FillOrder(int32_t n) {
  g_give.order.resize(static_cast<size_t>(n));
  int32_t* order = g_give.order.data();
  if (g_options.give_order == kGiveBackwards && n <= kRandomOrderLimit) {
    for (int32_t i = 0; i < n; i++) order[i] = n - 1 - i;
  } else if (g_options.give_order == kGiveAtRandom && n <= kRandomOrderLimit) {
    // A unique key per index whose high part is random: sorted, the low
    // 15 bits are a random permutation.
    for (int32_t i = n - 1; i >= 0; i--) order[i] = NextRandom() * 32768 + i;
    std::sort(order, order + n,
              [](int32_t a, int32_t b) { return CompareInt32(a, b) < 0; });
    for (int32_t i = 0; i < n; i++) order[i] &= 32767;
  } else {
    for (int32_t i = 0; i < n; i++) order[i] = i;
  }
}

int64_t RoundedKilobytes(uint32_t size) { return static_cast<int64_t>(size / 1000.0 + 0.5); }

void CountGiven(const PictureEntry* e, int sign) {
  g_give.pictures_given += sign;
  g_give.item_given += sign;
  g_give.kilobytes_given += sign * RoundedKilobytes(e->size);
  g_give.item_kilobytes += sign * RoundedKilobytes(e->size);
}

// The pictures of a zip that did not start or that failed were not
// given: they go back to partner misses.
void TakeBack(GivenZip& zip) {
  g_give.keep_partner_file = true;
  for (PictureEntry* e : zip.given) {
    e->partner_state = kPartnerMisses;
    CountGiven(e, -1);
  }
  zip.given.clear();
}

// The CRC a member handed over as |index| of |zip| must have: the
// catalogue's, or for a picture without one its source file's.
bool ExpectedCrc(const GivenZip& zip, size_t index, uint32_t* crc) {
  *crc = zip.given[index]->crc;
  return *crc != 0 || ChecksumFile(zip.sources[index].c_str(), Crc32Continue, crc);
}

// zip ends with status 0 even when it could not read a picture (after an
// I/O error it stores an empty member): the zip counts as made only when
// it holds every picture handed to it, under its name, with its size and
// CRC, and nothing else.
bool ZipHoldsWhatWasGiven(const GivenZip& zip) {
  const char* path = zip.path.c_str();
  std::vector<bool> found(zip.given.size(), false);
  bool ok = true;
  ArchiveReader* reader = OpenArchive(path, FileStamp{0, 0});
  ArchiveMember member;
  while (NextArchiveMember(reader, &member) > 0) {
    if (member.kind == kMemberDirectory) continue;
    size_t i = 0;
    while (i < zip.given.size() && (found[i] || zip.stored[i] != member.path)) i++;
    if (i == zip.given.size()) {
      LogMessage(kLogConsole, "Error: %s holds %s, which was not given to it\n", path, member.path);
      ok = false;
      continue;
    }
    found[i] = true;
    const PictureEntry* e = zip.given[i];
    SourceFile bytes;
    uint32_t crc = 0;
    bool same = member.kind == kMemberFile && member.size == e->size &&
                ReadArchiveMember(reader, e->size, &bytes) && ExpectedCrc(zip, i, &crc) &&
                Crc32(bytes.data, e->size) == crc;
    if (ArchiveFailed(reader)) break;
    if (!same) {
      LogMessage(kLogConsole, "Error: %s holds %s, but not as it was given\n", path, zip.stored[i].c_str());
      ok = false;
    }
  }
  if (ArchiveFailed(reader)) {
    LogMessage(kLogConsole, "Error: Can't read %s: %s\n", path, ArchiveError(reader));
    CloseArchive(reader);
    return false;
  }
  CloseArchive(reader);
  for (size_t i = 0; i < found.size(); i++) {
    if (found[i]) continue;
    LogMessage(kLogConsole, "Error: %s lacks %s\n", path, zip.stored[i].c_str());
    ok = false;
  }
  return ok;
}

// Reaps the child of |slot| and takes its pictures back on failure.
void ReapSlot(int slot) {
  int status = WaitZip(slot);
  for (GivenZip& zip : g_give.zips) {
    if (zip.slot != slot) continue;
    zip.slot = -2;  // reaped
    if (status != 0 || (!zip.given.empty() && !ZipHoldsWhatWasGiven(zip))) TakeBack(zip);
  }
}

void CloseZip() {
  if (!ZipClosePipe()) FatalError("Close pipe failed: %s\n", SystemErrorText());
  LogMessage(kLogVerbose, "Pipe to zip closed\n");
  g_give.zip_open = false;
}

void OpenZip(const Collection* c, const char* dir) {
  if (!g_give.zip_log) g_give.zip_log = OpenAppendedOutputFile("zip.log", "writing");
  const char* base = GiveNamesWithCollection() ? c->name : g_options.zip_base;
  std::string path;
  for (int k = g_give.last_zip + 1;; k++) {
    char number[16];
    snprintf(number, sizeof number, "%02d.zip", k);
    path = std::string(dir) + base + number;
    SanitizeFileName(&path[0]);
    if (!FileExists(path.c_str(), 0)) {
      g_give.last_zip = k;
      break;
    }
  }
  LogMessage(kLogOnly, "RunZip: %s\n", path.c_str());
  // The slot about to be reused is reaped here, so that its failure is
  // known to the zip it belongs to.
  ReapSlot(ZipNextSlot());
  GivenZip zip;
  zip.path = path;
  zip.slot = StartZip(path.c_str(), c->ecsv != 0, !g_options.verbose);
  g_give.zips.push_back(zip);
  fprintf(g_give.zip_log, "\nCollection %s:\n%s created by %s  %s", c->name, path.c_str(), kProgramName,
          g_run.start_text);
  g_give.zip_open = true;
  g_give.zip_pictures = 0;
  g_give.zip_bytes = 0;
}

// Hands one picture to the zip being filled (opening one when needed).
bool ZipPicture(const Collection* c, PictureEntry* e, const char* source, const char* dir) {
  int n = g_give.zip_size;
  if (g_give.zip_open &&
      (g_give.zip_pictures >= n ||
       (n >= kZipSizeInKilobytes && g_give.zip_pictures > 0 &&
        static_cast<int64_t>((g_give.zip_bytes + e->size) / 1024) >= n)))
    CloseZip();
  if (!g_give.zip_open) OpenZip(c, dir);
  GivenZip& zip = g_give.zips.back();
  if (zip.slot < 0) {  // zip did not start: nothing is packed
    g_give.keep_partner_file = true;
    return false;
  }
  char relative[kPathSize];
  if (!EntryRelativePath(e, relative, sizeof relative)) return false;
  if (!ZipAddName(source, relative)) return false;
  zip.given.push_back(e);
  // Without kept paths zip stores a file under its own name.
  zip.stored.push_back(c->ecsv ? relative : FileNamePart(source));
  zip.sources.push_back(source);
  g_give.zip_pictures++;
  g_give.zip_bytes += e->size;
  fprintf(g_give.zip_log, "%*s  %8u\n", PadWidth(e->file_name, -(c->name_width + 5)),
          e->file_name, e->size);
  return true;
}

// The copy of sorting: cloned where the file system can, flushed in one
// go per item (FlushCopies) rather than file by file.  An existing file
// is never replaced.
bool CopyPicture(const char* source, const char* target, FileStamp stamp) {
  LogMessage(kLogVerbose, "Copy %s to %s\n", source, target);
  if (FileSizeAt(target) >= 0) return false;
  // A partner gets files: a hard link or a clone is one, a symbolic link
  // into the collection is not.
  int mode = g_options.link_mode;
  int error = 0;
  if ((mode == kLinkHard || mode == kLinkReflink) &&
      LinkInsteadOfCopy(mode == kLinkHard ? kHardLink : kCloneLink, source, target,
                        kFlushInBatch, &stamp, &error))
    return true;
  SourceFile file;
  uint32_t size = OpenSourceFile(source, &file);
  bool ok = size > 0 && WriteFileSafely(target, &file, file.data, size, &stamp);
  CloseSourceFile(&file);
  if (ok && error) CountLinkFallback(error, mode == kLinkReflink);
  return ok;
}

// The item's copies reach the disk before the need list says they were
// given; if they cannot, they were not.
void FlushCopies(const char* dir) {
  if (g_give.copied.empty() || SyncWrittenFileSystems()) return;
  LogMessage(kLogConsole, "Can't write %s: %s\n", dir[0] ? dir : ".", SystemErrorText());
  GivenZip copies{-2, g_give.copied, "", {}, {}};
  TakeBack(copies);
  g_give.copied.clear();
}

bool LimitReached() {
  int count = g_options.give_count;
  if (count <= kGiveCountInPictures) return g_give.pictures_given >= count;
  return g_give.kilobytes_given >= count;
}

// The same file under two spellings (a relative need list, the full path
// of the item, a directory reached through a link) counts as the same.
bool SamePath(const char* a, const char* b) {
  if (SameFile(a, b)) return true;
  char full_a[kPathSize];
  char full_b[kPathSize];
  if (FullPath(a, sizeof full_a, full_a) != 0 || FullPath(b, sizeof full_b, full_b) != 0)
    return strcmp(a, b) == 0;
  return strcmp(full_a, full_b) == 0;
}

// The partner's file once everything it asked for is given: it goes to
// the wastebasket, unless a list took its name (it is there already).
void EndGivenPartnerFile(const char* item) {
  if (g_give.partner_file_replaced) {
    LogMessage(kLogConsole, "All files from report %s given, the report is in the wastebasket and a "
               "list took its name\n", ShownName(item));
  } else if (DeleteToWastebasket(item)) {
    LogMessage(kLogConsole, "All files from report %s given, deleted\n", ShownName(item));
  } else {
    LogMessage(kLogConsole, "All files from report %s given\n", ShownName(item));
    LogMessage(kLogConsole, "Error deleting %s: %s\n", ShownName(item), DeleteErrorText());
  }
}

// True when the partner now misses nothing of |c| and every picture
// given reached the partner.
bool WriteNeedList(const char* item, const Collection* c) {
  std::string need = ListPath(kNeedList.file, GiveNamesWithCollection(), c);
  if (!GiveNamesWithCollection()) BackupFile(need.c_str());
  int32_t left = 0;
  for (int32_t i = 0; i < c->picture_count; i++) left += NeedListTakes(c->pictures[i]);
  if (left > 0) {
    // The wastebasket keeps the old need list; it stays in place until the
    // new one is complete.
    if (FileExists(need.c_str(), 0)) CopyToWastebasket(need.c_str());
    WriteList(kNeedList, need, c, NeedListTakes);
    LogMessage(kLogConsole, "Report %s replaced by %s\n", ShownName(item), need.c_str());
  }
  bool complete = left == 0 && !g_give.keep_partner_file;
  // -tw has no file; a failed zip or flush keeps the partner's file, since
  // its pictures did not reach the partner.  A havelist is about other
  // collections too (TradeWithItem).
  if (g_options.trade_whole || g_give.keep_partner_file || g_give.havelist) return complete;
  // A list that took the partner's file's name is not the partner's file.
  bool replaced = g_give.partner_file_replaced;
  if (left == 0) {
    EndGivenPartnerFile(item);
    return complete;
  }
  if (!replaced && !SamePath(need.c_str(), item) && FileExists(item, 0))
    DeleteToWastebasket(item);
  return complete;
}

// Gives from |number|; true when the collection is given completely
// (WriteNeedList).
bool Give(const char* item, int number, bool several) {
  Collection* c = g_db.collections[number];
  bool fake = g_options.fake_giving != 0;
  if (c->ecsv && !fake && g_give.zip_size == 0) {
    g_give.zip_size = kEcsvZipSize;
    LogMessage(kLogConsole, "Switching to zip mode to handle E-CSV %s\n", c->name);
  }
  int32_t to_give = 0;
  for (int32_t i = 0; i < c->picture_count; i++) to_give += OfferListTakes(c->pictures[i]);
  if (to_give == 0) {
    LogMessage(kLogConsole, "Nothing to offer - cannot give\n");
    for (int32_t i = 0; i < c->picture_count; i++) {
      if (NeedListTakes(c->pictures[i])) return false;
    }
    return true;
  }
  if (number >= g_db.collection_count)
    FatalError("Yikes - Internal error 1, %d should be < %d", number, g_db.collection_count);
  FillOrder(c->picture_count);

  std::string dir_text = g_options.trading_dir;
  if (several && g_give.zip_size == 0) dir_text.append(c->name).push_back(kPathSeparator);
  SanitizeFileName(&dir_text[0]);
  const char* dir = dir_text.c_str();
  if (!fake && dir[0]) MakeDirectories(dir);

  g_give.item_given = 0;
  g_give.item_kilobytes = 0;
  g_give.zip_open = false;
  g_give.last_zip = 0;
  g_give.zips.clear();
  g_give.keep_partner_file = false;
  g_give.copied.clear();
  for (int32_t position = 0; position < c->picture_count; position++) {
    PictureEntry* e = &c->pictures[g_give.order[static_cast<size_t>(position)]];
    if (e->partner_state != kPartnerMisses || e->state != kHave) continue;
    const char* source = "";
    if (g_options.fake_giving != 2) {
      source = FindPictureSource(e);
      if (!source) {
        LogMessage(kLogConsole, "cannot find picture %s\n", e->file_name);
        continue;
      }
    }
    bool given;
    if (g_give.zip_size == 0) {
      given = true;
      if (!fake) {
        std::string target = std::string(dir) + e->file_name;
        given = CopyPicture(source, target.c_str(), g_fileops.last_file_stamp);
        if (given) g_give.copied.push_back(e);
      }
    } else {
      given = ZipPicture(c, e, source, dir);
    }
    // A picture that did not reach the partner stays in the need list.
    if (given) {
      CountGiven(e, 1);
      e->partner_state = kPartnerHas;
    }
    if (LimitReached()) {
      g_give.stop = true;
      break;
    }
  }

  if (g_give.zip_size != 0 && g_give.zip_open) {
    g_give.zip_open = false;
    if (!ZipClosePipe()) {
      LogMessage(kLogConsole, "Error: Close pipe failed\n");
      return false;
    }
    LogMessage(kLogConsole, "%d files packed into %d Zips (Zip is still running)\n",
               static_cast<int>(g_give.item_given), g_give.last_zip);
  } else {
    LogMessage(kLogConsole, "%d files copied\n", static_cast<int>(g_give.item_given));
  }
  if (fake) return false;
  FlushCopies(dir);
  // The need list must know which zips failed.
  for (int slot : {2, 1, 0}) ReapSlot(slot);
  return WriteNeedList(item, c);
}

// An ask, offer or missing list.  The partner's file may carry the very
// name of one (a partner's own ask.txt): it is kept in the wastebasket
// before the list takes its place, and is not written over when it cannot.
void WriteTradingList(const ListKind& kind, int setting, const Collection* c,
                      bool (*takes)(const PictureEntry&), const char* item) {
  std::string path = ListPath(kind.file, setting == kFormVerbose, c);
  if (!g_options.trade_whole && SamePath(path.c_str(), item)) {
    int32_t count = 0;
    for (int32_t i = 0; i < c->picture_count; i++) count += takes(c->pictures[i]);
    if (count > 0 && !g_give.partner_file_replaced) {
      if (!CopyToWastebasket(item)) {
        LogMessage(kLogConsole, kind.message, count);
        return;
      }
      g_give.partner_file_replaced = true;
    }
  }
  WriteList(kind, path, c, takes);
}

// The lists and the giving for one collection of an item; true when it
// was given completely.
bool TradeWithCollection(const char* item, int number, bool several) {
  CheckCollection(number);
  const Collection* c = g_db.collections[number];
  if (AskListMode()) WriteTradingList(kAskList, AskListMode(), c, AskListTakes, item);
  if (OfferListMode()) WriteTradingList(kOfferList, OfferListMode(), c, OfferListTakes, item);
  if (g_options.missing_list)
    WriteTradingList(kMissingList, g_options.missing_list, c, MissingListTakes, item);
  bool complete = g_options.give_count != 0 && Give(item, number, several);
  if (g_give.zip_log) {
    CloseOutputFile(g_give.zip_log);
    g_give.zip_log = nullptr;
  }
  return complete;
}

void TradeWithItem(const char* item, bool several) {
  if (g_options.fake_giving) g_give.zip_size = 0;
  g_give.partner_file_replaced = false;
  int number = ReadTradingItem(item);
  if (number < 0) return;
  g_give.havelist = TradingItemIsHavelist();
  if (!g_give.havelist) {
    TradeWithCollection(item, number, several);
    return;
  }
  // Each collection a havelist touches is an item of its own, named as
  // several items are.  The havelist goes only when every one of them was
  // given completely; until then the need lists say what is left.  With
  // nothing given at all it stays, as a file with nothing to offer does.
  NameListsAfterCollections();
  bool complete = true;
  int traded = 0;
  int64_t given_before = g_give.pictures_given;
  for (; number >= 0; number = g_give.stop ? -1 : NextHavelistCollection()) {
    complete = TradeWithCollection(item, number, true) && complete;
    traded++;
  }
  if (!complete || traded < HavelistCollectionCount() || g_give.pictures_given == given_before)
    return;
  EndGivenPartnerFile(item);
}

}  // namespace

void RunTrading() {
  ZipReset();
  g_give.pictures_given = 0;
  g_give.kilobytes_given = 0;
  g_give.stop = false;
  g_give.zip_size = g_options.zip_size;
  const StringList* items = g_trading.items;
  for (int i = 0; i < items->count && !g_give.stop; i++) {
    LogMessage(kLogConsole, "Do trading: %s\n", ShownName(items->items[i]));
    TradeWithItem(items->items[i], items->count > 1);
  }
  for (int slot : {2, 1, 0}) ReapSlot(slot);
  if (g_give.pictures_given > 0) {
    if (g_give.zip_size != 0) LogMessage(kLogConsole, "Zip finished\n");
    LogMessage(kLogConsole, "%lld pics given (%lld k)\n", static_cast<long long>(g_give.pictures_given),
               static_cast<long long>(g_give.kilobytes_given));
  }
}

void ResetGiveState() { g_give = GiveState{}; }
