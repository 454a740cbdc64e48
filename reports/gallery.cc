// The gallery: what the check on disk found, as pages a browser shows from
// file:// and that still work when the whole tree is copied elsewhere
// (every link is relative).  Plain HTML and CSS; nothing is loaded from
// outside the site.
//
// Thumbnails are named by what they show: size and CRC-32 of the picture
// ("123456-89ABCDEF.256x171.jpg"; the size in the name tells the page the
// dimensions without reading the file), so that the same picture in
// several collections has one thumbnail and a second run over unchanged
// collections decodes nothing.  A picture whose content the CSV does not
// vouch for (an extra file, a wrong size, no CRC in the CSV) is named by
// its size, path and time instead.  A picture that cannot be decoded gets
// "KEY.bad" holding the reason, so it is not tried again either.
//
// Crash safety: every file is written under a temporary name, all of them
// are flushed with one sync, and only then renamed in; thumbnails before
// the pages that show them, the index last.  A page whose bytes did not
// change is not written at all.
#include "reports/gallery.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "core/run.h"
#include "database/collection.h"
#include "platform/fileops.h"
#include "platform/listing.h"
#include "platform/safeio.h"
#include "platform/thumbnail.h"
#include "platform/workpool.h"
#include "sorting/check.h"

namespace {

// Pictures shown beside a collection on the index.
constexpr int kStripPictures = 6;

enum TileKind {
  kTileHave,       // the picture, on disk where it belongs
  kTileElsewhere,  // had (a havelist says so), but not on this disk
  kTileMissing,
  kTileWrongSize,
  kTileWrongCrc,
  kTileExtra,      // a file no entry of the collection names
};

struct Tile {
  TileKind kind;
  const PictureEntry* entry;  // null for an extra file
  std::string name;           // file name shown
  std::string path;           // full path of the file on disk, "" for none
  uint32_t size;              // of the file on disk (the entry's when missing)
  std::string key;            // thumbnail key, "" when there is no file
  std::string subdir;         // E-CSV sub-directory ("a/b"), "" otherwise
};

// What thumbs/ holds for a key.
struct Thumb {
  int width;           // 0 when the picture cannot be shown
  int height;
  std::string reason;  // why not (read from KEY.bad when needed)
  bool reason_read;    // reason holds the file's text
  bool cached;         // a file in thumbs/ says so (made or .bad)
};

struct GalleryState {
  std::string dir;          // the gallery directory, ending in '/'
  std::string thumbs_dir;   // dir + "thumbs/"
  std::unordered_map<std::string, Thumb> thumbs;  // by key
  std::vector<std::string> leftovers;  // names in thumbs/ that begin with '.'
  unsigned char* page;      // the old page read for comparison (raw block)
  size_t page_capacity;     // bytes at page
};

// One thumbnail to make.
struct ThumbJob {
  std::string key;
  std::string source;   // the picture
  std::string temp;     // the new file in thumbs/
};

// What the worker processes get: the jobs, and where their results go
// (memory shared with them).
struct ThumbWork {
  const std::vector<ThumbJob>* jobs;
  ThumbnailResult* results;
};

const char kStyle[] =
    "*{box-sizing:border-box}"
    "body{margin:0;padding:1rem;font:15px/1.4 sans-serif;background:#f6f5f2;color:#222}"
    "a{color:#1b4f8a}"
    "header{margin-bottom:1rem}"
    "h1{margin:.2rem 0;font-size:1.6rem;overflow-wrap:anywhere}"
    "h2{margin:1.4rem 0 .6rem;font-size:1.2rem;border-bottom:1px solid #ccc;overflow-wrap:anywhere}"
    "h3{margin:0 0 .3rem;font-size:1.05rem;overflow-wrap:anywhere}"
    ".counts{margin:.2rem 0;color:#444}"
    ".bar{display:block;height:.6rem;max-width:24rem;background:#ddd;border-radius:.3rem;overflow:hidden}"
    ".bar span{display:block;height:100%;background:#3a8a3a}"
    ".grid{list-style:none;margin:0;padding:0;display:grid;"
    "grid-template-columns:repeat(auto-fill,minmax(10rem,1fr));gap:.7rem}"
    ".tile{background:#fff;border:1px solid #ccc;border-radius:.4rem;padding:.4rem;"
    "overflow-wrap:anywhere;break-inside:avoid}"
    ".pic{display:flex;aspect-ratio:1;align-items:center;justify-content:center;background:#eee}"
    ".pic img{display:block;max-width:100%;max-height:100%;width:auto;height:auto}"
    ".ph{width:100%;height:100%;display:flex;align-items:center;justify-content:center;"
    "padding:.4rem;text-align:center;font-weight:bold;color:#555;"
    "background:repeating-linear-gradient(45deg,#eee 0 .6rem,#e4e4e4 .6rem 1.2rem)}"
    ".name{margin:.3rem 0 0;font-weight:bold;font-size:.9rem}"
    ".info,.desc{margin:.1rem 0 0;font-size:.8rem;color:#555}"
    ".missing{border-style:dashed;background:#fbfbfb}"
    ".wrong{border:2px solid #c0392b}.wrong .info{color:#c0392b;font-weight:bold}"
    ".bad .ph{color:#c0392b}"
    ".extra{border:2px dotted #8a6d1b}"
    ".colls{list-style:none;margin:0;padding:0;display:grid;"
    "grid-template-columns:repeat(auto-fill,minmax(20rem,1fr));gap:.8rem}"
    ".coll{background:#fff;border:1px solid #ccc;border-radius:.4rem;padding:.6rem;break-inside:avoid}"
    ".strip{display:flex;gap:.3rem;margin-top:.4rem;overflow:hidden}"
    ".strip img{height:4rem;width:auto;background:#eee}"
    "footer{margin-top:2rem;font-size:.8rem;color:#666}"
    "@media (max-width:30rem){body{padding:.5rem}"
    ".grid{grid-template-columns:repeat(auto-fill,minmax(7.5rem,1fr));gap:.4rem}}"
    "@media print{body{background:#fff;padding:0}a{color:inherit;text-decoration:none}"
    ".grid{grid-template-columns:repeat(5,1fr)}.tile,.coll{border-color:#999}"
    ".bar{border:1px solid #999}.bar span{background:#555}}";

// Bytes at |p| that form one UTF-8 character (overlong forms, surrogates
// and values beyond U+10FFFF are not); 0 when they do not.
int Utf8Length(const unsigned char* p) {
  unsigned char c = p[0];
  int n;
  uint32_t value;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) { n = 2; value = c & 0x1F; }
  else if (c >= 0xE0 && c <= 0xEF) { n = 3; value = c & 0x0F; }
  else if (c >= 0xF0 && c <= 0xF4) { n = 4; value = c & 0x07; }
  else return 0;
  for (int i = 1; i < n; i++) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    value = value << 6 | (p[i] & 0x3F);
  }
  if ((n == 3 && value < 0x800) || (n == 4 && (value < 0x10000 || value > 0x10FFFF)) ||
      (value >= 0xD800 && value <= 0xDFFF))
    return 0;
  return n;
}

void Append(std::string* out, const char* text) { *out += text; }
void Append(std::string* out, const std::string& text) { *out += text; }
void AppendText(std::string* out, const char* text) { *out += GalleryText(text); }
void AppendNumber(std::string* out, long long n) { *out += std::to_string(n); }

// Every byte outside the unreserved characters and '/' as %XX.
void AppendEncoded(std::string* link, const char* text) {
  static const char kHex[] = "0123456789ABCDEF";
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
    unsigned char c = *p;
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      *link += static_cast<char>(c);
    } else {
      *link += '%';
      *link += kHex[c >> 4];
      *link += kHex[c & 15];
    }
  }
}

// 1234567 as "1,234,567".
std::string Grouped(uint32_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); i++) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// 32-bit FNV-1a, for keys of files the CSV does not vouch for.
uint32_t Fnv(const char* text, uint32_t hash = 2166136261u) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
    hash ^= *p;
    hash *= 16777619u;
  }
  return hash;
}

std::string KnownKey(uint32_t size, uint32_t crc) {
  char key[32];
  snprintf(key, sizeof key, "%u-%08X", size, crc);
  return key;
}

std::string UnknownKey(uint32_t size, const char* path, FileStamp stamp) {
  char key[48];
  snprintf(key, sizeof key, "%u-p%08X%04X%04X", size, Fnv(path), stamp.date, stamp.time);
  return key;
}

std::string ThumbFileName(const std::string& key, const Thumb& thumb) {
  return key + "." + std::to_string(thumb.width) + "x" + std::to_string(thumb.height) + ".jpg";
}

// A thumbnail's or failure's file name back to its key; false for any
// other file.
bool ParseThumbName(const char* name, std::string* key, Thumb* thumb) {
  const char* dot = strchr(name, '.');
  if (!dot || dot == name) return false;
  key->assign(name, static_cast<size_t>(dot - name));
  *thumb = Thumb{0, 0, "", false, true};
  if (strcmp(dot, ".bad") == 0) return true;
  // ".WxH.jpg", read by hand: thumbs/ holds thousands of names.
  const char* p = dot + 1;
  int width = 0, height = 0;
  while (*p >= '0' && *p <= '9' && width <= kThumbnailSide) width = width * 10 + (*p++ - '0');
  if (*p++ != 'x') return false;
  while (*p >= '0' && *p <= '9' && height <= kThumbnailSide) height = height * 10 + (*p++ - '0');
  if (strcmp(p, ".jpg") != 0 || width < 1 || height < 1 || width > kThumbnailSide ||
      height > kThumbnailSide)
    return false;
  thumb->width = width;
  thumb->height = height;
  return true;
}

// The E-CSV sub-directory of |entry| ("\\a\\b\\" as "a/b").
std::string SubdirectoryOf(const PictureEntry* entry) {
  std::string dir;
  for (const char* p = entry->description; *p; p++) {
    char c = *p == '\\' ? '/' : *p;
    if (c == '/' && (dir.empty() || dir.back() == '/')) continue;
    dir += c;
  }
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  return dir;
}

// The tiles of collection |c|: its entries in CSV order, then its extra
// files in the order the check found them.
std::vector<Tile> CollectionTiles(const Collection* c) {
  std::vector<const PictureEntry*> order;
  order.reserve(static_cast<size_t>(c->picture_count));
  for (int32_t i = 0; i < c->picture_count; i++) order.push_back(&c->pictures[i]);
  std::stable_sort(order.begin(), order.end(), [](const PictureEntry* a, const PictureEntry* b) {
    return a->csv_order < b->csv_order;
  });
  std::vector<Tile> tiles;
  tiles.reserve(order.size());
  for (const PictureEntry* e : order) {
    Tile t{kTileMissing, e, e->file_name, "", e->size, "", c->ecsv ? SubdirectoryOf(e) : ""};
    char path[kPathSize];
    // The check found most files; only a file it did not see (sorted in
    // after it, or had through a havelist) and one whose key needs its
    // time are looked at here.
    size_t index = static_cast<size_t>(e - c->pictures);
    bool seen = c->on_disk && BitSet::Test(c->on_disk, static_cast<int>(index));
    bool keyed_by_time = e->state == kWrongSize || (e->state == kWrongCrc && !FoundValue(e)) ||
                         (e->state == kHave && e->crc == 0);
    if (e->state != kMissing && EntryTargetPath(e, path) &&
        ((seen && !keyed_by_time) || FileExists(path, 0))) {
      FileStamp stamp = g_fileops.last_file_stamp;
      t.path = path;
      uint32_t found = e->state == kWrongSize ? FoundValue(e) : e->size;
      t.size = found;
      if (e->state == kWrongSize) {
        t.kind = kTileWrongSize;
        t.key = UnknownKey(found, path, stamp);
      } else if (e->state == kWrongCrc) {
        t.kind = kTileWrongCrc;
        t.key = FoundValue(e) ? KnownKey(found, FoundValue(e)) : UnknownKey(found, path, stamp);
      } else {
        t.kind = kTileHave;
        t.key = e->crc ? KnownKey(found, e->crc) : UnknownKey(found, path, stamp);
      }
    } else if (e->state == kHave) {
      t.kind = kTileElsewhere;
    }
    tiles.push_back(t);
  }
  if (c->extra_files) {
    for (int32_t i = 0; i < c->extra_files->count; i++) {
      const ExtraFile* f = reinterpret_cast<const ExtraFile*>(c->extra_files->items[i]);
      const char* slash = strrchr(f->path, kPathSeparator);
      Tile t{kTileExtra, nullptr, slash ? slash + 1 : f->path, f->path, f->size,
             UnknownKey(f->size, f->path, f->stamp), ""};
      tiles.push_back(t);
    }
  }
  return tiles;
}

// One name in thumbs/.
void TakeThumbName(const char* name, void* context) {
  GalleryState* g = static_cast<GalleryState*>(context);
  if (name[0] == '.') {
    g->leftovers.push_back(g->thumbs_dir + name);
    return;
  }
  std::string key;
  Thumb thumb;
  if (!ParseThumbName(name, &key, &thumb)) return;
  Thumb& known = g->thumbs[key];
  // A made thumbnail wins over a failure left from an older library.
  if (!known.cached || known.width == 0) known = thumb;
}

// Reads what thumbs/ holds; removes what a killed run left there.
void ReadThumbs(GalleryState* g) {
  if (!ForEachName(g->thumbs_dir.c_str(), TakeThumbName, g)) return;
  for (const std::string& path : g->leftovers) RemoveIfStaleTemporary(path.c_str());
}

const std::string& ReasonOf(GalleryState* g, const std::string& key) {
  Thumb& thumb = g->thumbs[key];
  if (!thumb.reason_read && thumb.cached) {
    thumb.reason_read = true;
    std::string path = g->thumbs_dir + key + ".bad";
    unsigned char* data = nullptr;
    uint32_t n = ReadWholeFile(path.c_str(), &data, nullptr);
    thumb.reason.assign(reinterpret_cast<const char*>(data ? data : reinterpret_cast<const unsigned char*>("")), n);
    if (data) RawFree(data);
    if (thumb.reason.size() > 200) thumb.reason.resize(200);
    for (char& c : thumb.reason) if (c == '\n' || c == '\r') c = ' ';
  }
  if (thumb.reason.empty()) thumb.reason = "the picture cannot be decoded";
  return thumb.reason;
}

// In a worker process.
void MakeOneThumb(int index, void* context) {
  ThumbWork* work = static_cast<ThumbWork*>(context);
  const ThumbJob& job = (*work->jobs)[static_cast<size_t>(index)];
  MakeThumbnailFile(job.source.c_str(), job.temp.c_str(), &work->results[index]);
}

struct Rename {
  std::string temp;
  std::string final_name;
};

// A file of the gallery could not be written: the temporaries of |staged|
// go, and the run ends.
[[noreturn]] void FailWrite(const std::string& path, const std::vector<Rename>& staged,
                            size_t first) {
  std::string error = SystemErrorText();
  for (size_t i = first; i < staged.size(); i++) ForceDelete(staged[i].temp.c_str());
  FatalError("Can't write %s: %s", path.c_str(), error.c_str());
}

// Flushes everything written and renames it in, in order.  A failure of
// either ends the run; the temporaries not yet renamed go first.
void CommitFiles(const std::vector<Rename>& renames) {
  if (renames.empty()) return;
  bool synced = SyncWrittenFileSystems();
  for (size_t i = 0; i < renames.size(); i++) {
    if (!synced || !ReplaceFile(renames[i].temp.c_str(), renames[i].final_name.c_str()))
      FailWrite(renames[i].final_name, renames, i);
  }
}

// Makes the thumbnails that thumbs/ lacks for |tiles|, on a pool of
// threads; failures of the picture itself are remembered in KEY.bad.
void MakeThumbs(GalleryState* g, const std::vector<std::vector<Tile>>& all) {
  std::vector<ThumbJob> jobs;
  std::unordered_set<std::string> planned;
  for (const std::vector<Tile>& tiles : all) {
    for (const Tile& t : tiles) {
      if (t.key.empty() || planned.count(t.key)) continue;
      auto known = g->thumbs.find(t.key);
      if (known != g->thumbs.end() && known->second.cached) continue;
      planned.insert(t.key);
      jobs.push_back(ThumbJob{t.key, t.path, ""});
    }
  }
  if (jobs.empty()) return;
  for (size_t i = 0; i < jobs.size(); i++) {
    char temp[kPathSize + 64];
    ThumbnailTemporaryName(g->thumbs_dir.c_str(), static_cast<int>(i), temp, sizeof temp);
    jobs[i].temp = temp;
  }
  char reason[200];
  // Started here, before the workers are made, so that they share what
  // starting it builds instead of each building its own.
  if (!StartThumbnails(reason)) {
    // The pages still show what is had and missed; the pictures wait for
    // a run that can make their thumbnails.
    LogMessage(kLogConsole, "Can't make thumbnails: %s\n", reason);
    for (const ThumbJob& job : jobs) g->thumbs[job.key] = Thumb{0, 0, reason, true, false};
    return;
  }
  LogMessage(kLogConsole, "Making %d thumbnails ...\n", static_cast<int>(jobs.size()));
  // Worker processes rather than threads: libvips's pipelines share locks
  // inside one process (glib's), which held a process to about four cores'
  // worth of thumbnails; and a picture that crashes libvips takes only its
  // worker with it.
  size_t count = jobs.size();
  ThumbWork work{&jobs, static_cast<ThumbnailResult*>(SharedMemory(sizeof(ThumbnailResult) * count))};
  int* states = static_cast<int*>(SharedMemory(sizeof(int) * count));
  RunJobsInProcesses(static_cast<int>(count), DefaultWorkerCount(), MakeOneThumb, &work, states);
  StopThumbnails();
  for (size_t i = 0; i < count; i++) {
    if (states[i] == kJobDone) continue;
    ForceDelete(jobs[i].temp.c_str());
    ThumbnailResult* result = &work.results[i];
    *result = ThumbnailResult{};
    // Not remembered: a worker may also die of something else (memory),
    // and the next run tries again.
    snprintf(result->reason, sizeof result->reason, "%s", "libvips crashed on this picture");
  }
  NoteWrittenFile(g->thumbs_dir.c_str());
  std::vector<Rename> renames;
  for (size_t i = 0; i < count; i++) {
    const ThumbnailResult& result = work.results[i];
    if (!result.made) continue;
    Thumb& thumb = g->thumbs[jobs[i].key];
    thumb = Thumb{result.width, result.height, "", true, true};
    renames.push_back(Rename{jobs[i].temp, g->thumbs_dir + ThumbFileName(jobs[i].key, thumb)});
  }
  int failed = 0;
  for (size_t i = 0; i < count; i++) {
    const ThumbJob& job = jobs[i];
    const ThumbnailResult& result = work.results[i];
    if (result.made) continue;
    Thumb& thumb = g->thumbs[job.key];
    failed++;
    LogMessage(kLogOnly, "Can't show %s: %s\n", job.source.c_str(), result.reason);
    thumb = Thumb{0, 0, result.reason, true, result.undecodable};
    if (!result.undecodable) continue;  // a read error may pass: try again next time
    std::string bad = g->thumbs_dir + job.key + ".bad";
    char temp[kPathSize + 64];
    if (!WriteTemporaryFile(bad.c_str(), result.reason, strlen(result.reason), temp,
                            sizeof temp))
      FailWrite(bad, renames, 0);
    renames.push_back(Rename{temp, bad});
  }
  FreeSharedMemory(work.results, sizeof(ThumbnailResult) * count);
  FreeSharedMemory(states, sizeof(int) * count);
  CommitFiles(renames);
  if (failed) LogMessage(kLogConsole, "Can't show %d of the pictures (the log says why)\n", failed);
}

void PageHead(std::string* out, const std::string& title) {
  if (out->empty()) Append(out, "<!DOCTYPE html>\n");
  Append(out,
         "<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<title>");
  Append(out, title);
  Append(out, "</title>\n<style>");
  Append(out, kStyle);
  Append(out, "</style>\n</head>\n<body>\n");
}

struct Counts {
  int have;
  int wrong_size;
  int wrong_crc;
  int extra;
};

Counts CountTiles(const std::vector<Tile>& tiles) {
  Counts n{0, 0, 0, 0};
  for (const Tile& t : tiles) {
    if (t.kind == kTileHave || t.kind == kTileElsewhere) n.have++;
    if (t.kind == kTileWrongSize) n.wrong_size++;
    if (t.kind == kTileWrongCrc) n.wrong_crc++;
    if (t.kind == kTileExtra) n.extra++;
  }
  return n;
}

void AppendCounts(std::string* out, const Collection* c, const Counts& n) {
  Append(out, "<p class=\"counts\">");
  AppendNumber(out, n.have);
  Append(out, " of ");
  AppendNumber(out, c->picture_count);
  Append(out, " pictures");
  if (n.wrong_size) {
    Append(out, " · ");
    AppendNumber(out, n.wrong_size);
    Append(out, " wrong size");
  }
  if (n.wrong_crc) {
    Append(out, " · ");
    AppendNumber(out, n.wrong_crc);
    Append(out, " wrong CRC");
  }
  if (n.extra) {
    Append(out, " · ");
    AppendNumber(out, n.extra);
    Append(out, n.extra == 1 ? " extra file" : " extra files");
  }
  Append(out, "</p>\n");
  double percent = c->picture_count ? 100.0 * n.have / c->picture_count : 100.0;
  if (n.have < c->picture_count && percent > 99.9) percent = 99.9;
  char bar[160];
  snprintf(bar, sizeof bar,
           "<span class=\"bar\" role=\"img\" aria-label=\"%.1f%% complete\">"
           "<span style=\"width:%.1f%%\"></span></span>\n",
           percent, percent);
  Append(out, bar);
}

void AppendImage(std::string* out, const std::string& key, const Thumb& thumb,
                 const std::string& alt) {
  Append(out, "<img src=\"thumbs/");
  Append(out, GalleryLink("/", ("/" + ThumbFileName(key, thumb)).c_str()));
  Append(out, "\" width=\"");
  AppendNumber(out, thumb.width);
  Append(out, "\" height=\"");
  AppendNumber(out, thumb.height);
  Append(out, "\" loading=\"lazy\" alt=\"");
  Append(out, alt);
  Append(out, "\">");
}

// |base| is the link to the collection's directory |target_dir|, which
// most files lie in.
void AppendTile(std::string* out, GalleryState* g, const Tile& t, const std::string& base,
                const char* target_dir) {
  static const char* const kClass[] = {"tile have", "tile elsewhere", "tile missing",
                                       "tile wrong", "tile wrong", "tile extra"};
  std::string name = GalleryText(t.name.c_str());
  const Thumb* thumb = nullptr;
  if (!t.key.empty()) {
    auto found = g->thumbs.find(t.key);
    if (found != g->thumbs.end()) thumb = &found->second;
  }
  bool shown = thumb && thumb->width > 0;
  Append(out, "<li class=\"");
  Append(out, kClass[t.kind]);
  if (!t.path.empty() && !shown) Append(out, " bad");
  Append(out, "\">");
  if (!t.path.empty()) {
    Append(out, "<a class=\"pic\" href=\"");
    size_t n = strlen(target_dir);
    if (t.path.compare(0, n, target_dir) == 0) {
      Append(out, base);
      AppendEncoded(out, t.path.c_str() + n);
    } else {
      Append(out, GalleryLink(g->dir.c_str(), t.path.c_str()));
    }
    Append(out, "\">");
    if (shown) {
      AppendImage(out, t.key, *thumb, name);
    } else {
      Append(out, "<span class=\"ph\" title=\"can't show: ");
      AppendText(out, thumb ? ReasonOf(g, t.key).c_str() : "no thumbnail");
      Append(out, "\">can't show</span>");
    }
    Append(out, "</a>");
  } else {
    Append(out, t.kind == kTileElsewhere
                    ? "<span class=\"pic\"><span class=\"ph\">had, not on this disk</span></span>"
                    : "<span class=\"pic\"><span class=\"ph\">missing</span></span>");
  }
  Append(out, "<p class=\"name\">");
  Append(out, name);
  Append(out, "</p><p class=\"info\">");
  if (t.kind == kTileWrongSize) {
    Append(out, "wrong size: ");
    Append(out, Grouped(t.size));
    Append(out, " bytes, the CSV says ");
    Append(out, Grouped(t.entry->size));
  } else if (t.kind == kTileWrongCrc) {
    Append(out, "wrong CRC: ");
    Append(out, Grouped(t.size));
    Append(out, " bytes");
  } else {
    Append(out, Grouped(t.size));
    Append(out, " bytes");
  }
  Append(out, "</p>");
  if (t.entry && !t.subdir.empty()) {
    // An E-CSV's fourth field is the sub-directory, shown as the heading.
  } else if (t.entry) {
    Append(out, "<p class=\"desc\">");
    AppendText(out, t.entry->description);
    Append(out, "</p>");
  }
  Append(out, "</li>\n");
}

// 64-bit FNV-1a over |n| bytes, continuing |hash|.
uint64_t Mix(uint64_t hash, const void* bytes, size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < n; i++) {
    hash ^= p[i];
    hash *= 1099511628211ull;
  }
  return hash;
}
uint64_t Mix(uint64_t hash, const std::string& text) { return Mix(hash, text.c_str(), text.size() + 1); }
uint64_t Mix(uint64_t hash, const char* text) { return Mix(hash, text, strlen(text) + 1); }
uint64_t Mix(uint64_t hash, uint64_t n) { return Mix(hash, &n, sizeof n); }

// Everything a collection's page is made from, as one number: its first
// line carries it, so that a second run can tell an unchanged page from
// its first bytes without making it again.
uint64_t PageSignature(GalleryState* g, const Collection* c, const std::vector<Tile>& tiles) {
  uint64_t h = 14695981039346656037ull;
  h = Mix(Mix(Mix(h, kProgramName), kStyle), g->dir);
  h = Mix(Mix(Mix(h, c->name), c->target_dir), static_cast<uint64_t>(c->picture_count));
  h = Mix(h, static_cast<uint64_t>(c->ecsv));
  for (const Tile& t : tiles) {
    h = Mix(Mix(Mix(h, static_cast<uint64_t>(t.kind)), t.name), t.path);
    h = Mix(Mix(Mix(h, static_cast<uint64_t>(t.size)), t.key), t.subdir);
    if (t.entry) h = Mix(Mix(h, static_cast<uint64_t>(t.entry->size)), t.entry->description);
    auto thumb = g->thumbs.find(t.key);
    if (thumb != g->thumbs.end()) {
      const Thumb& th = thumb->second;
      h = Mix(Mix(Mix(h, static_cast<uint64_t>(th.width)), static_cast<uint64_t>(th.height)),
              static_cast<uint64_t>(th.cached));
      if (!th.cached) h = Mix(h, th.reason);  // a failure of this run says why
    }
  }
  return h;
}

// The first line of a collection's page with its signature.
std::string SignatureLine(uint64_t signature) {
  char line[64];
  snprintf(line, sizeof line, "<!DOCTYPE html><!-- %016llx -->\n",
           static_cast<unsigned long long>(signature));
  return line;
}

std::string CollectionPage(GalleryState* g, const Collection* c, const std::vector<Tile>& tiles,
                           const std::string& first_line) {
  std::string out = first_line;
  std::string name = GalleryText(c->name);
  PageHead(&out, name + " - Marigold gallery");
  Append(&out, "<header>\n<p><a href=\"index.html\">All collections</a></p>\n<h1>");
  Append(&out, name);
  Append(&out, "</h1>\n");
  AppendCounts(&out, c, CountTiles(tiles));
  Append(&out, "</header>\n<main>\n");
  bool open = false;
  std::string subdir;
  bool extras = false;
  std::string base = GalleryLink(g->dir.c_str(), c->target_dir);
  for (const Tile& t : tiles) {
    bool heading = false;
    if (t.kind == kTileExtra && !extras) {
      extras = true;
      heading = true;
      if (open) Append(&out, "</ul>\n");
      Append(&out, "<h2>Extra files</h2>\n");
    } else if (c->ecsv && t.entry && (!open || t.subdir != subdir)) {
      subdir = t.subdir;
      heading = true;
      if (open) Append(&out, "</ul>\n");
      Append(&out, "<h2>");
      AppendText(&out, subdir.empty() ? "(top level)" : subdir.c_str());
      Append(&out, "</h2>\n");
    }
    if (heading || !open) {
      Append(&out, "<ul class=\"grid\">\n");
      open = true;
    }
    AppendTile(&out, g, t, base, c->target_dir);
  }
  if (open) Append(&out, "</ul>\n");
  if (tiles.empty()) Append(&out, "<p>This collection lists no pictures.</p>\n");
  Append(&out, "</main>\n</body>\n</html>\n");
  return out;
}

// The page names: letters and digits of the collection's name (UTF-8
// characters too), the rest as '_', unique without regard to ASCII case,
// never "index".
std::vector<std::string> PageNames() {
  std::vector<std::string> names;
  std::unordered_set<std::string> used{"index"};
  for (int32_t i = 0; i < g_db.collection_count; i++) {
    std::string base;
    const unsigned char* p =
        reinterpret_cast<const unsigned char*>(g_db.collections[i]->name);
    while (*p && base.size() < 80) {
      unsigned char c = *p;
      int n = c >= 0x80 ? Utf8Length(p) : 1;
      bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '-' || n > 1;  // letters of other scripts stay themselves
      if (plain) base.append(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
      else if (base.empty() || base.back() != '_') base += '_';
      p += n > 0 ? n : 1;
    }
    if (base.empty()) base = "collection";
    std::string name = base;
    for (int n = 2;; n++) {
      std::string folded = name;
      for (char& ch : folded) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
      if (used.insert(folded).second) break;
      name = base + "_" + std::to_string(n);
    }
    names.push_back(name + ".html");
  }
  return names;
}

std::string IndexPage(GalleryState* g, const std::vector<std::vector<Tile>>& all,
                      const std::vector<std::string>& pages) {
  std::string out;
  PageHead(&out, "Marigold gallery");
  Append(&out, "<header>\n<h1>Collections</h1>\n<p class=\"counts\">");
  AppendNumber(&out, g_db.collection_count);
  Append(&out, g_db.collection_count == 1 ? " collection" : " collections");
  Append(&out, "</p>\n</header>\n<main>\n");
  static const char* const kGroups[] = {"Complete", "Incomplete", "Not started"};
  for (int group = 0; group < 3; group++) {
    std::vector<int32_t> members;
    for (int32_t i = 0; i < g_db.collection_count; i++) {
      const Collection* c = g_db.collections[i];
      int have = CountTiles(all[static_cast<size_t>(i)]).have;
      int in = have == c->picture_count ? 0 : c->inactive ? 2 : 1;
      if (in == group) members.push_back(i);
    }
    if (members.empty()) continue;
    Append(&out, "<h2>");
    Append(&out, kGroups[group]);
    Append(&out, " (");
    AppendNumber(&out, static_cast<long long>(members.size()));
    Append(&out, ")</h2>\n<ul class=\"colls\">\n");
    for (int32_t i : members) {
      const Collection* c = g_db.collections[i];
      const std::vector<Tile>& tiles = all[static_cast<size_t>(i)];
      Append(&out, "<li class=\"coll\"><h3><a href=\"");
      Append(&out, GalleryLink("/", ("/" + pages[static_cast<size_t>(i)]).c_str()));
      Append(&out, "\">");
      AppendText(&out, c->name);
      Append(&out, "</a></h3>\n");
      AppendCounts(&out, c, CountTiles(tiles));
      std::string strip;
      int shown = 0;
      for (const Tile& t : tiles) {
        if (shown == kStripPictures) break;
        if (t.kind != kTileHave) continue;
        auto thumb = g->thumbs.find(t.key);
        if (thumb == g->thumbs.end() || thumb->second.width == 0) continue;
        AppendImage(&strip, t.key, thumb->second, GalleryText(t.name.c_str()));
        shown++;
      }
      if (shown) {
        Append(&out, "<div class=\"strip\">");
        Append(&out, strip);
        Append(&out, "</div>\n");
      }
      Append(&out, "</li>\n");
    }
    Append(&out, "</ul>\n");
  }
  Append(&out, "</main>\n<footer>");
  AppendText(&out, kProgramName);
  Append(&out, " · changed ");
  std::string when = g_run.start_text;
  while (!when.empty() && when.back() == '\n') when.pop_back();
  AppendText(&out, when.c_str());
  Append(&out, "</footer>\n</body>\n</html>\n");
  return out;
}

// Writes |text| as |name| in the gallery unless it holds that already:
// the same bytes, or with |unchanged| the same bytes up to |unchanged|
// (the index's footer tells when it last changed, not when it was made).
// The rename waits in |renames|.
void StagePage(GalleryState* g, const std::string& name, const std::string& text,
               std::vector<Rename>* renames, const char* unchanged = nullptr) {
  std::string path = g->dir + name;
  size_t compared = text.size();
  if (unchanged) compared = text.find(unchanged);
  int64_t size = FileSizeAt(path.c_str());
  if ((unchanged ? size >= static_cast<int64_t>(compared)
                 : size == static_cast<int64_t>(text.size())) &&
      IsRegularFile(path.c_str())) {
    uint32_t n = ReadWholeFile(path.c_str(), &g->page, &g->page_capacity);
    const unsigned char* data = g->page;
    bool same = n > 0 && n >= compared && memcmp(data, text.data(), compared) == 0 &&
                (unchanged ? n > compared && memcmp(data + compared, unchanged, strlen(unchanged)) == 0
                           : n == compared);
    if (same) return;
  }
  char temp[kPathSize + 64];
  if (!WriteTemporaryFile(path.c_str(), text.data(), text.size(), temp, sizeof temp))
    FailWrite(path, *renames, 0);
  renames->push_back(Rename{temp, path});
}

// The gallery directory; refused inside a collection's pictures, where
// its thumbnails would be taken for extra files.
std::string GalleryDirectory() {
  char dir[kPathSize];
  if (g_options.gallery_dir[0]) {
    snprintf(dir, sizeof dir, "%s", g_options.gallery_dir);
  } else {
    std::string wanted = std::string(g_options.report_dir) + "gallery/";
    if (FullPath(wanted.c_str(), sizeof dir, dir) != 0)
      FatalError("Gallery directory %s is too long (at most %d characters)", wanted.c_str(),
                 kPathSize - 1);
  }
  // The levels the gallery lies in, once; then each collection's
  // directory against them (a directory that does not exist holds nothing).
  std::vector<DirectoryId> levels = EnclosingDirectories(dir);
  for (int32_t i = 0; i < g_db.collection_count; i++) {
    const Collection* c = g_db.collections[i];
    DirectoryId target;
    if (!DirectoryIdOf(c->target_dir, &target)) continue;
    for (const DirectoryId& level : levels) {
      if (level.device == target.device && level.inode == target.inode)
        FatalError("The gallery directory %s lies inside the pictures of collection %s", dir,
                   c->name);
    }
  }
  return dir;
}

// Makes |dir| (ending in the separator).  With |real|, a link there is
// refused: the gallery's own sub-directories lead nowhere else.
void MakeGalleryDirectory(const std::string& dir, bool real) {
  MakeDirectories(dir.c_str());
  std::string bare = dir.substr(0, dir.size() - 1);
  if (real ? !IsRealDirectory(bare.c_str()) : !IsRealDirectory(dir.c_str()))
    FatalError("Gallery directory %s is not a directory", dir.c_str());
}

}  // namespace

std::string GalleryText(const char* text) {
  std::string out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    unsigned char c = *p;
    if (c < 0x80) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default:
          if (c < 0x20 || c == 0x7F) out += "\xEF\xBF\xBD";
          else out += static_cast<char>(c);
      }
      p++;
      continue;
    }
    int n = Utf8Length(p);
    if (n > 0) {
      out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
      p += n;
    } else {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
      p++;
    }
  }
  return out;
}

std::string GalleryLink(const char* from, const char* target) {
  // The longest common run of whole directory levels.
  size_t common = 0;
  for (size_t i = 0; from[i] && from[i] == target[i]; i++) {
    if (from[i] == '/') common = i + 1;
  }
  std::string link;
  for (const char* p = from + common; *p; p++) {
    if (*p == '/') link += "../";
  }
  AppendEncoded(&link, target + common);
  return link;
}

void WriteGallery(bool checked) {
  GalleryState g{};
  g.dir = GalleryDirectory();
  if (!checked) CheckAllCollections();
  LogMessage(kLogConsole, "Writing gallery %s ...\n", g.dir.c_str());
  MakeGalleryDirectory(g.dir, false);
  g.thumbs_dir = g.dir + "thumbs/";
  MakeGalleryDirectory(g.thumbs_dir, true);
  ReadThumbs(&g);

  std::vector<std::vector<Tile>> all;
  all.reserve(static_cast<size_t>(g_db.collection_count));
  for (int32_t i = 0; i < g_db.collection_count; i++)
    all.push_back(CollectionTiles(g_db.collections[i]));
  MakeThumbs(&g, all);

  std::vector<std::string> pages = PageNames();
  std::vector<Rename> renames;
  for (int32_t i = 0; i < g_db.collection_count; i++) {
    size_t k = static_cast<size_t>(i);
    const Collection* c = g_db.collections[i];
    std::string first = SignatureLine(PageSignature(&g, c, all[k]));
    char start[64];
    std::string path = g.dir + pages[k];
    size_t n = ReadFileStart(path.c_str(), start, first.size());
    if (n == first.size() && memcmp(start, first.data(), n) == 0) continue;  // unchanged
    StagePage(&g, pages[k], CollectionPage(&g, c, all[k], first), &renames);
  }
  StagePage(&g, "index.html", IndexPage(&g, all, pages), &renames, "<footer>");
  if (g.page) RawFree(g.page);
  CommitFiles(renames);
}
