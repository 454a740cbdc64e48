// The journal of a run (see journal.h): written by the file-system
// services at each change, read back by --undo and --runs.
#include "platform/journal.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "core/crc32.h"
#include "core/log.h"
#include "platform/internal.h"

namespace {

// A target written this run that holds a source's exact bytes.
struct Holder {
  // Kept as the caller spelled it and compared byte for byte by FindHolder, so a deletion must
  // name the source with the same spelling; |target| is made absolute instead.
  std::string source;  // the source file
  std::string target;  // where its bytes are
  uint32_t crc;        // their CRC-32, when crc_known
  bool crc_known;
};

// Process-wide state of this module.
struct JournalState {
  bool on;                    // this run is journaled
  bool echo;                  // records go to standard output too
  // Set at the first failure, which keeps the warning to one and stops OpenJournalFile from trying
  // again; StartJournal clears it.
  bool failed;                // the file could not be made or written
  int fd;                     // the journal, -1 until the first change
  std::string runs_dir;       // where journals go
  std::string path;           // the journal's path, "" until made
  // Held back until OpenJournalFile writes it, so a run that changes nothing leaves no file unless
  // StartJournal was told to make one at once.
  std::string first;          // the first record's line
  std::vector<std::string> waiting;  // records before the file exists
  // Holders of sources' bytes, the newest last; a ring of kHolders.
  std::vector<Holder> holders;
  // Once the ring is full this is also the index of the oldest holder, the one to be overwritten.
  size_t next_holder;         // where the next holder goes once full
  std::vector<std::string> dirs;  // directories recorded so far
  // Paths as the caller gave them; JournalBeforeDelete takes an entry out when the deletion itself
  // comes.
  std::vector<std::string> ahead; // deletions recorded ahead, not yet made
};
// The values follow the order of the fields. The descriptor has to start at -1, since 0 is a valid
// one and the code tests for fd >= 0.
JournalState g_journal = {false, false, false, -1, "", "", "", {}, {}, 0, {}, {}};

// Past this many holders the oldest is forgotten, and SourceHeld then answers false for its source
// unless another entry names it.
constexpr size_t kHolders = 1024;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the UTF-8 sequence at |p| (|left| bytes there), 0 when the
// bytes are no valid sequence.
int Utf8Length(const unsigned char* p, size_t left) {
  unsigned char c = p[0];
  // 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 could only begin overlong forms, and 0xF5
  // and up would lie beyond U+10FFFF: none of them can start a sequence.
  int n = c < 0xC2 ? 0 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF5 ? 4 : 0;
  // Checked before the loop, which would otherwise read past the end of a text cut in the middle
  // of a sequence.
  if (n == 0 || static_cast<size_t>(n) > left) return 0;
  for (int i = 1; i < n; i++)
    if (!IsContinuation(p[i])) return 0;
  if (c == 0xE0 && p[1] < 0xA0) return 0;  // overlong
  if (c == 0xED && p[1] >= 0xA0) return 0; // surrogate
  if (c == 0xF0 && p[1] < 0x90) return 0;  // overlong
  if (c == 0xF4 && p[1] >= 0x90) return 0; // beyond U+10FFFF
  return n;
}

int64_t Nanoseconds(const struct timespec& t) {
  // Widened before the multiplication. A time before 1970 works too: -1 s and 500000000 ns give
  // -500000000.
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// |path| made absolute (lexically), for a record.
std::string Absolute(const char* path) {
  char full[PATH_MAX];
  // When FullPath fails the path goes into the record as given; a relative one then stays
  // relative.
  if (path[0] == '/' || FullPath(path, sizeof full, full) != 0) return path;
  return full;
}

void AppendNumber(std::string* out, const char* name, int64_t value) {
  // The leading comma lets the field follow "op" or another field directly. Punctuation, a number
  // of up to 20 characters and the NUL leave room for a name of 39 bytes; snprintf would cut a
  // longer one.
  char text[64];
  snprintf(text, sizeof text, ",\"%s\":%lld", name, static_cast<long long>(value));
  *out += text;
}

// |name| goes out unescaped and so must be plain text without quotes or backslashes; |value| may
// hold any bytes, as AppendJsonString escapes it.
void AppendText(std::string* out, const char* name, const char* value) {
  *out += ",\"";
  *out += name;
  *out += "\":";
  AppendJsonString(out, value);
}

// Absolute paths keep a record meaningful to a reader started in another working directory.
void AppendPath(std::string* out, const char* name, const char* path) {
  AppendText(out, name, Absolute(path).c_str());
}

void WriteLine(int fd, const std::string& line) {
  size_t done = 0;
  // write may take only part of the line, so the loop goes on from where it stopped; a signal
  // before any byte was written just repeats the call.
  while (done < line.size()) {
    ssize_t put = write(fd, line.data() + done, line.size() - done);
    if (put < 0 && errno == EINTR) continue;
    // A return of 0 sets no errno, so it is reported as EIO; treating it as a failure also keeps
    // the loop from spinning.
    if (put <= 0) {
      if (!g_journal.failed)
        LogMessage(kLogOnly, "Warning: can't write the journal %s: %s\n", g_journal.path.c_str(),
                   strerror(put < 0 ? errno : EIO));
      g_journal.failed = true;
      return;
    }
    done += static_cast<size_t>(put);
  }
}

// Makes every missing level of |dir| (plain mkdir: the state directory is
// no change the run makes to the user's files).
bool MakeLevels(const std::string& dir) {
  for (size_t i = 1; i <= dir.size(); i++) {
    // Stops at each '/' and at the end. "/a/b/" makes "/a", then "/a/b", then "/a/b/", which
    // answers EEXIST; the root is not tried because i starts at 1.
    if (i < dir.size() && dir[i] != '/') continue;
    std::string level = dir.substr(0, i);
    // A level that is there already is fine. New ones are open to their owner alone.
    if (mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Creates the journal file, named by the start time, and writes what
// waited for it.
void OpenJournalFile() {
  // Record calls this for each change, so after the first success or failure it must return at
  // once.
  if (g_journal.fd >= 0 || g_journal.failed) return;
  if (!MakeLevels(g_journal.runs_dir)) {
    LogMessage(kLogOnly, "Warning: can't make the journal directory %s: %s\n",
               g_journal.runs_dir.c_str(), strerror(errno));
    g_journal.failed = true;
    return;
  }
  struct timeval now;
  // UTC and fixed-width fields make the names sort by start time, which ListJournals relies on;
  // 678 microseconds become ".000678Z".
  gettimeofday(&now, nullptr);
  struct tm utc;
  gmtime_r(&now.tv_sec, &utc);
  char stamp[64];
  strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &utc);
  for (int attempt = 0; attempt < 100; attempt++) {
    char name[128];
    if (attempt == 0)
      snprintf(name, sizeof name, "%s.%06ldZ.jsonl", stamp, static_cast<long>(now.tv_usec));
    else
      snprintf(name, sizeof name, "%s.%06ldZ-%d.jsonl", stamp, static_cast<long>(now.tv_usec),
               attempt);
    std::string path = g_journal.runs_dir + name;
    // O_EXCL makes a name already taken fail with EEXIST, so a run never writes into another run's
    // journal; the loop then tries the next number.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      g_journal.fd = fd;
      g_journal.path = path;
      break;
    }
    // Another number helps only against a taken name; a full disk or a missing permission would
    // fail the same way 100 times.
    if (errno != EEXIST) break;
  }
  if (g_journal.fd < 0) {
    LogMessage(kLogOnly, "Warning: can't make a journal in %s: %s\n", g_journal.runs_dir.c_str(),
               strerror(errno));
    g_journal.failed = true;
    return;
  }
  // The run record has to be the first line, then the notes in the order they came; the change
  // that opened the file is written by Record after this returns.
  WriteLine(g_journal.fd, g_journal.first);
  for (const std::string& line : g_journal.waiting) WriteLine(g_journal.fd, line);
  g_journal.waiting.clear();
}

// Writes one record (|fields| after "op").  A change opens the file; a
// note (left, dirs) waits for a change.
void Record(const char* op, const std::string& fields, bool change) {
  // |fields| is empty or begins with a comma: "mkdir" with ,"path":"/a" becomes
  // {"op":"mkdir","path":"/a"} and a newline.
  if (!g_journal.on) return;
  std::string line = "{\"op\":\"";
  line += op;
  line += "\"";
  line += fields;
  line += "}\n";
  if (g_journal.echo) fwrite(line.data(), 1, line.size(), stdout);
  if (DryRun()) return;  // planned: nothing is written, not even the directory
  // Notes alone do not make a file: if no change follows, they are dropped with the run. Once the
  // file is open, notes are written at once like changes.
  if (g_journal.fd < 0 && !change) {
    g_journal.waiting.push_back(line);
    return;
  }
  OpenJournalFile();
  // Still -1 when the file could not be made; the record is then lost, but the run goes on.
  if (g_journal.fd >= 0) WriteLine(g_journal.fd, line);
}

// The CRC-32 of the open file |fd| from its start.
}  // namespace

bool CrcOfFile(int fd, uint32_t* crc) {
  // One buffer shared by all calls, so two threads must not be in here at the same time.
  static unsigned char buffer[1 << 16];
  uint32_t sum = 0;
  off_t at = 0;
  for (;;) {
    // pread leaves the descriptor's own offset alone, so a caller in the middle of reading or
    // writing is not disturbed. An empty file gives 0, and |*crc| is set only on success.
    ssize_t got = pread(fd, buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    sum = Crc32Continue(sum, buffer, static_cast<size_t>(got));
    at += got;
  }
  *crc = sum;
  return true;
}

namespace {

// Searches from the back, so that while the ring is not yet full the newest entry for a source
// wins. The pointer holds only until the next NoteHolder, which may move or overwrite the entry.
const Holder* FindHolder(const char* source) {
  for (size_t i = g_journal.holders.size(); i-- > 0;)
    if (g_journal.holders[i].source == source) return &g_journal.holders[i];
  return nullptr;
}

}  // namespace

// --- what the file-system services call (internal.h) -------------------------

bool JournalOn() { return g_journal.on; }

// A null |crc| means that the sum is not known; JournalBeforeDelete then leaves the field out
// rather than writing the 0 stored here.
void NoteHolder(const char* source, const char* target, const uint32_t* crc) {
  Holder holder = {source, Absolute(target), crc ? *crc : 0, crc != nullptr};
  if (g_journal.holders.size() < kHolders) {
    g_journal.holders.push_back(holder);
    return;
  }
  // With 1024 holders kept, the next one replaces index 0 and moves |next_holder| to 1; after
  // index 1023 it comes round to 0 again.
  g_journal.holders[g_journal.next_holder] = holder;
  g_journal.next_holder = (g_journal.next_holder + 1) % kHolders;
}

bool SourceHeld(const char* source) { return FindHolder(source) != nullptr; }

void JournalMkdir(const char* path) {
  if (!g_journal.on) return;
  std::string fields;
  AppendPath(&fields, "path", path);
  Record("mkdir", fields, true);
}

void JournalCommitted(const char* target, const struct stat& st, bool replaced, bool crc_known,
                      uint32_t crc, const PendingFile& file) {
  if (!g_journal.on) return;
  std::string fields;
  AppendPath(&fields, "path", target);
  AppendNumber(&fields, "size", st.st_size);
  // Written as text of eight digits, 0x1F as "0000001F". An unknown sum is left out, so a reader
  // can tell it from a sum of zero.
  if (crc_known) {
    char text[16];
    snprintf(text, sizeof text, "%08X", crc);
    AppendText(&fields, "crc", text);
  }
  // In the unit LookAtFile uses, so the recorded time and a later look at the file can be compared
  // directly.
  AppendNumber(&fields, "mtime", Nanoseconds(st.st_mtim));
  fields += replaced ? ",\"replaced\":true" : ",\"replaced\":false";
  if (file.from) AppendPath(&fields, "from", file.from);
  // Written only when true; a reader has to take a missing field as false.
  if (file.output) fields += ",\"output\":true";
  Record("write", fields, true);
}

namespace {

// What a record says of |path|: as the disk has it, or, in a dry run, as
// the overlay plans it (the time and identity of the file holding its
// bytes).  False when nothing is there.
bool LookForRecord(const char* path, struct stat* st) {
  PlannedLookResult look;
  // lstat, so a symbolic link is described itself and not the file it points to.
  if (!PlannedLook(path, &look)) return lstat(path, st) == 0;
  if (!look.exists) return false;
  // Bytes planned from memory have no file behind them, so time, device and inode are then zero.
  if (!look.backing[0] || stat(look.backing, st) != 0) *st = {};
  // The planned size counts, even where the backing file has another one.
  st->st_size = look.size;
  return true;
}

}  // namespace

void JournalBeforeRename(const char* from, const char* to, const struct timespec* after) {
  if (!g_journal.on) return;
  struct stat st;
  // Looked up before the rename, while |from| still names the file.
  if (!LookForRecord(from, &st)) return;  // nothing will move
  std::string fields;
  AppendPath(&fields, "from", from);
  AppendPath(&fields, "to", to);
  AppendNumber(&fields, "size", st.st_size);
  AppendNumber(&fields, "mtime", Nanoseconds(st.st_mtim));
  // Device and inode stay with a file renamed within its file system, so they can identify it
  // under its new name.
  AppendNumber(&fields, "dev", static_cast<int64_t>(st.st_dev));
  AppendNumber(&fields, "ino", static_cast<int64_t>(st.st_ino));
  if (after) AppendNumber(&fields, "after", Nanoseconds(*after));
  Record("rename", fields, true);
}

void JournalBeforeDelete(const char* path) {
  if (!g_journal.on) return;
  // A deletion recorded ahead uses up its entry here, so a later deletion of the same path gets a
  // record of its own.
  for (size_t i = 0; i < g_journal.ahead.size(); i++) {
    if (g_journal.ahead[i] != path) continue;
    g_journal.ahead.erase(g_journal.ahead.begin() + static_cast<long>(i));
    return;  // recorded already
  }
  struct stat st;
  if (!LookForRecord(path, &st)) return;  // nothing will go
  std::string fields;
  AppendPath(&fields, "path", path);
  AppendNumber(&fields, "size", st.st_size);
  AppendNumber(&fields, "mtime", Nanoseconds(st.st_mtim));
  AppendNumber(&fields, "dev", static_cast<int64_t>(st.st_dev));
  AppendNumber(&fields, "ino", static_cast<int64_t>(st.st_ino));
  // Tells where the deleted bytes can still be found.
  if (const Holder* holder = FindHolder(path)) {
    AppendText(&fields, "held_by", holder->target.c_str());
    // A link holds the bytes as they are, so their CRC is not known here.
    if (holder->crc_known) {
      char text[16];
      snprintf(text, sizeof text, "%08X", holder->crc);
      AppendText(&fields, "crc", text);
    }
  }
  Record("delete", fields, true);
}

void JournalDeletionAhead(const char* path) {
  // Limited to sources whose bytes are held elsewhere; for the others the record is left to the
  // deletion itself.
  if (!g_journal.on || !SourceHeld(path)) return;
  // Must come before the push: with the path already in |ahead|, this call would take it for
  // recorded and write nothing. A second call for the same path therefore removes the entry and
  // adds it again, without a second record.
  JournalBeforeDelete(path);
  g_journal.ahead.push_back(path);
}

void JournalTime(const char* path, const struct timespec& before, const struct timespec& after) {
  if (!g_journal.on) return;
  std::string fields;
  AppendPath(&fields, "path", path);
  // Both times are kept, the old one so that the change can be reversed, the new one so that a
  // later change can be noticed.
  AppendNumber(&fields, "before", Nanoseconds(before));
  AppendNumber(&fields, "after", Nanoseconds(after));
  Record("time", fields, true);
}

void JournalLink(LinkKind kind, const char* from, const char* target) {
  if (!g_journal.on) return;
  struct stat st;
  // The link has been made already, so it is recorded even when it can't be looked at, with zeros
  // for size, time and identity.
  if (!LookForRecord(target, &st)) st = {};
  std::string fields;
  AppendText(&fields, "kind", kind == kHardLink ? "hard" : kind == kCloneLink ? "clone" : "symbolic");
  AppendPath(&fields, "path", target);
  // A symbolic link's source is recorded as passed; AppendPath would resolve a relative one
  // against the working directory, while the system resolves it from the link's own directory.
  if (kind == kSymbolicLink) AppendText(&fields, "from", from);
  else AppendPath(&fields, "from", from);
  AppendNumber(&fields, "size", st.st_size);
  AppendNumber(&fields, "mtime", Nanoseconds(st.st_mtim));
  AppendNumber(&fields, "dev", static_cast<int64_t>(st.st_dev));
  AppendNumber(&fields, "ino", static_cast<int64_t>(st.st_ino));
  Record("link", fields, true);
}

void JournalZip(const char* path) {
  if (!g_journal.on) return;
  std::string fields;
  AppendPath(&fields, "path", path);
  Record("zip", fields, true);
}

void JournalSync() {
  // Without this a crash could lose the record of a deletion that did reach the disk. Nothing
  // happens while no file is open.
  if (g_journal.fd >= 0) fdatasync(g_journal.fd);
}

// --- the run's side ------------------------------------------------------------

bool JournalRunsDirectory(char* dir, size_t size) {
  const char* state = getenv("XDG_STATE_HOME");
  int n;
  // A relative XDG_STATE_HOME is ignored, as the XDG base directory rules ask, and HOME is used.
  // Both forms end in '/', because OpenJournalFile appends the file name directly.
  if (state && state[0] == '/') {
    n = snprintf(dir, size, "%s/marigold/runs/", state);
  } else {
    const char* home = getenv("HOME");
    if (!home || !home[0]) return false;
    n = snprintf(dir, size, "%s/.local/state/marigold/runs/", home);
  }
  // snprintf returns the length it needed without the NUL, so |n| equal to |size| already means
  // that the text was cut.
  return n > 0 && static_cast<size_t>(n) < size;
}

// |runs_dir| must end in '/', and |first_fields| is empty or begins with a comma. Echo has to be
// set before this call for the run record to be shown. The holders are kept from before.
void StartJournal(const char* runs_dir, const std::string& first_fields, bool now) {
  g_journal.on = true;
  g_journal.failed = false;
  g_journal.path.clear();
  g_journal.waiting.clear();
  g_journal.dirs.clear();
  g_journal.runs_dir = runs_dir;
  g_journal.first = "{\"op\":\"run\"" + first_fields + "}\n";
  if (g_journal.echo) fwrite(g_journal.first.data(), 1, g_journal.first.size(), stdout);
  if (now && !DryRun()) OpenJournalFile();
}

void JournalAddDirectory(const char* dir) {
  if (!g_journal.on || !dir || !dir[0]) return;
  std::string absolute = Absolute(dir);
  // Compared in absolute form, so "a" and its full path count as one directory and get one record.
  for (const std::string& known : g_journal.dirs)
    if (known == absolute) return;
  g_journal.dirs.push_back(absolute);
  std::string fields = ",\"dirs\":[";
  AppendJsonString(&fields, absolute.c_str());
  fields += "]";
  // A note, not a change: looking through a directory does not by itself create a journal.
  Record("dirs", fields, false);
}

void JournalLeft(const char* path, const char* why) {
  if (!g_journal.on) return;
  std::string fields;
  AppendPath(&fields, "path", path);
  AppendText(&fields, "why", why);
  Record("left", fields, false);
}

void FinishJournal(int status) {
  if (!g_journal.on) return;
  // The end record goes only into a file that exists; a run without changes, or a dry run, ends
  // without one.
  if (g_journal.fd >= 0) {
    std::string fields;
    AppendNumber(&fields, "status", status);
    Record("end", fields, true);
    // Flushed before closing, so the end record is on disk when this returns normally. The
    // descriptor goes back to -1 to let the next StartJournal open a file of its own.
    fdatasync(g_journal.fd);
    close(g_journal.fd);
    g_journal.fd = -1;
  }
  // Comes last, because Record drops everything once this is false. The path stays, so JournalPath
  // still answers after the run.
  g_journal.on = false;
}

void FinishJournalAfterError() { FinishJournal(1); }

// Empty until the file has been made; the pointer is good until the next StartJournal, file
// creation or reset.
const char* JournalPath() { return g_journal.path.c_str(); }

void SetJournalEcho(bool on) { g_journal.echo = on; }

// Closes the file without an end record and forgets everything, the holders and the echo setting
// included.
void ResetJournalState() {
  if (g_journal.fd >= 0) close(g_journal.fd);
  g_journal = JournalState{false, false, false, -1, "", "", "", {}, {}, 0, {}, {}};
}

void AppendJsonString(std::string* out, const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  size_t left = strlen(text);
  *out += '"';
  while (left > 0) {
    unsigned char c = *p;
    if (c >= 0x80) {
      int n = Utf8Length(p, left);
      if (n > 0) {
        out->append(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
        p += n;
        left -= static_cast<size_t>(n);
        continue;
      }
    }
    if (c == '"' || c == '\\') {
      *out += '\\';
      *out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      // Backslash, 'u', four digits and the NUL take seven bytes.
      char escape[8];
      snprintf(escape, sizeof escape, "\\u%04x", c);
      *out += escape;
    } else {
      *out += static_cast<char>(c);
    }
    p++;
    left--;
  }
  *out += '"';
}

// --- reading ---------------------------------------------------------------------

namespace {

// The text from |p| up to |end| is still to be parsed and has no NUL to stop at, so each read
// needs a check against |end|. After a parser returns false, |p| may stand anywhere and the line
// is given up.
struct Cursor {
  const char* p;
  const char* end;
};

void SkipBlanks(Cursor* c) {
  while (c->p < c->end && (*c->p == ' ' || *c->p == '\t')) c->p++;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Three bytes are enough: four hex digits reach 0xFFFF at most, and ParseString refuses
// surrogates. 0x20AC becomes E2 82 AC.
void AppendCodePoint(std::string* out, unsigned cp) {
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | (cp >> 6));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out += static_cast<char>(0xE0 | (cp >> 12));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool ParseString(Cursor* c, std::string* out) {
  if (c->p >= c->end || *c->p != '"') return false;
  c->p++;
  out->clear();
  while (c->p < c->end) {
    unsigned char ch = static_cast<unsigned char>(*c->p);
    if (ch == '"') {
      c->p++;
      // Leaves the cursor just behind the closing quote.
      return true;
    }
    if (ch < 0x20) return false;
    if (ch != '\\') {
      *out += static_cast<char>(ch);
      c->p++;
      continue;
    }
    if (c->end - c->p < 2) return false;
    char e = c->p[1];
    c->p += 2;
    switch (e) {
      case '"': *out += '"'; break;
      case '\\': *out += '\\'; break;
      case '/': *out += '/'; break;
      case 'b': *out += '\b'; break;
      case 'f': *out += '\f'; break;
      case 'n': *out += '\n'; break;
      case 'r': *out += '\r'; break;
      case 't': *out += '\t'; break;
      case 'u': {
        if (c->end - c->p < 4) return false;
        unsigned cp = 0;
        for (int i = 0; i < 4; i++) {
          int d = HexDigit(c->p[i]);
          if (d < 0) return false;
          // Each digit moves the earlier ones up four bits: "00e9" gives 0, 0, 0xE, 0xE9.
          cp = cp << 4 | static_cast<unsigned>(d);
        }
        c->p += 4;
        // A NUL would cut the text short for those who read it through c_str, and half a surrogate
        // pair is no character of its own.
        if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;  // never written
        // 0x80..0xff stand for single bytes that are not UTF-8.
        if (cp >= 0x80 && cp <= 0xFF) *out += static_cast<char>(cp);
        else AppendCodePoint(out, cp);
        break;
      }
      default: return false;
    }
  }
  return false;
}

// Does not look at what follows the word: "truex" passes here and fails in ParseJournalLine, which
// wants ',' or '}' next.
bool ParseWord(Cursor* c, const char* word) {
  size_t n = strlen(word);
  if (static_cast<size_t>(c->end - c->p) < n || memcmp(c->p, word, n) != 0) return false;
  c->p += n;
  return true;
}

bool ParseValue(Cursor* c, JournalValue* value) {
  if (c->p >= c->end) return false;
  char ch = *c->p;
  // Cleared first, so a value used again keeps nothing of its former kind.
  value->number = 0;
  value->text.clear();
  value->items.clear();
  if (ch == '"') {
    value->kind = JournalValue::kString;
    return ParseString(c, &value->text);
  }
  if (ch == 't' || ch == 'f') {
    value->kind = JournalValue::kBool;
    value->number = ch == 't';
    return ParseWord(c, ch == 't' ? "true" : "false");
  }
  if (ch == 'n') {
    value->kind = JournalValue::kNull;
    return ParseWord(c, "null");
  }
  if (ch == '[') {
    value->kind = JournalValue::kArray;
    c->p++;
    SkipBlanks(c);
    if (c->p < c->end && *c->p == ']') {
      c->p++;
      return true;
    }
    for (;;) {
      std::string item;
      SkipBlanks(c);
      // Arrays hold strings only, as in the "dirs" record; a number, a nested array or a comma
      // before the ']' fails here.
      if (!ParseString(c, &item)) return false;
      value->items.push_back(item);
      SkipBlanks(c);
      if (c->p >= c->end) return false;
      if (*c->p == ']') {
        c->p++;
        return true;
      }
      if (*c->p != ',') return false;
      c->p++;
    }
  }
  // Anything else must be a whole number. "1.5" stops at the point, and the caller then refuses
  // the line.
  value->kind = JournalValue::kNumber;
  bool negative = ch == '-';
  if (negative) c->p++;
  const char* digits = c->p;
  uint64_t n = 0;
  while (c->p < c->end && *c->p >= '0' && *c->p <= '9') {
    // Nineteen digits fit into 64 unsigned bits, so |n| can't wrap around.
    if (c->p - digits >= 19) return false;  // beyond what we write
    n = n * 10 + static_cast<uint64_t>(*c->p - '0');
    c->p++;
  }
  // Catches a lone '-' as well as any character that begins no value.
  if (c->p == digits) return false;
  value->number = negative ? -static_cast<int64_t>(n) : static_cast<int64_t>(n);
  return true;
}

}  // namespace

bool ParseJournalLine(const char* line, size_t length, JournalRecord* record) {
  record->fields.clear();
  Cursor c = {line, line + length};
  SkipBlanks(&c);
  if (c.p >= c.end || *c.p != '{') return false;
  c.p++;
  SkipBlanks(&c);
  if (c.p < c.end && *c.p == '}') {
    c.p++;
  } else {
    for (;;) {
      JournalField field;
      SkipBlanks(&c);
      if (!ParseString(&c, &field.name)) return false;
      SkipBlanks(&c);
      if (c.p >= c.end || *c.p != ':') return false;
      c.p++;
      SkipBlanks(&c);
      if (!ParseValue(&c, &field.value)) return false;
      // Repeated names are all kept; JournalFind returns the first.
      record->fields.push_back(field);
      SkipBlanks(&c);
      if (c.p >= c.end) return false;
      if (*c.p == '}') {
        c.p++;
        break;
      }
      if (*c.p != ',') return false;
      c.p++;
    }
  }
  SkipBlanks(&c);
  // Anything but blanks behind the closing brace makes the line invalid. |record| may be partly
  // filled when false is returned.
  return c.p == c.end;
}

// Returns how many lines could not be read; the good ones are still added to |records|, behind
// what it held. The lines "{}", "", "x" and an unfinished "{" give one record and 2 failures.
int ParseJournalText(const char* text, size_t length, std::vector<JournalRecord>* records) {
  int failed = 0;
  size_t at = 0;
  while (at < length) {
    const char* start = text + at;
    const char* newline = static_cast<const char*>(memchr(start, '\n', length - at));
    if (!newline) {
      failed++;  // a cut last line is never trusted
      break;
    }
    size_t n = static_cast<size_t>(newline - start);
    at += n + 1;
    if (n == 0) continue;
    JournalRecord record;
    if (ParseJournalLine(start, n, &record)) records->push_back(record);
    else failed++;
  }
  return failed;
}

const JournalValue* JournalFind(const JournalRecord& record, const char* name) {
  // The pointer leads into |record| and lasts only as long as that is neither changed nor
  // destroyed.
  for (const JournalField& field : record.fields)
    if (field.name == name) return &field.value;
  return nullptr;
}

const char* JournalText(const JournalRecord& record, const char* name) {
  const JournalValue* value = JournalFind(record, name);
  // A field of another kind counts as missing, so callers need to test only for null.
  return value && value->kind == JournalValue::kString ? value->text.c_str() : nullptr;
}

int64_t JournalNumber(const JournalRecord& record, const char* name, int64_t fallback) {
  const JournalValue* value = JournalFind(record, name);
  // Booleans are no numbers here: "replaced" gives |fallback|, so it has to be read through
  // JournalFind.
  return value && value->kind == JournalValue::kNumber ? value->number : fallback;
}

bool ReadJournalFile(const char* path, std::string* text) {
  text->clear();
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    RecordError(errno);
    return false;
  }
  char buffer[1 << 16];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Recorded before close, which may change errno. |text| keeps what was read up to the
      // failure.
      RecordError(errno);
      close(fd);
      return false;
    }
    if (got == 0) break;
    text->append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return true;
}

std::vector<std::string> ListJournals(const char* runs_dir) {
  std::vector<std::string> names;
  DIR* listing = opendir(runs_dir);
  // No directory simply means no journals, so this is an empty list and no error.
  if (!listing) return names;
  while (const struct dirent* entry = readdir(listing)) {
    size_t n = strlen(entry->d_name);
    // The length test keeps the pointer to the last six bytes inside the name.
    if (entry->d_name[0] == '.' || n < 6 || strcmp(entry->d_name + n - 6, ".jsonl") != 0) continue;
    names.push_back(entry->d_name);
  }
  closedir(listing);
  // The names begin with the start time: newest first.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return a > b;
  });
  std::string dir = runs_dir;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  // The directory is added after sorting, so only the names themselves are compared.
  for (std::string& name : names) name = dir + name;
  return names;
}

FileFacts LookAtFile(const char* path) {
  // What a path that can't be looked at answers: |exists| false and zeros.
  FileFacts facts = {false, false, 0, 0, 0, 0, 0};
  struct stat st;
  if (lstat(path, &st) != 0) return facts;
  facts.exists = true;
  facts.regular = S_ISREG(st.st_mode);
  facts.size = st.st_size;
  facts.mtime = Nanoseconds(st.st_mtim);
  // In whole seconds, unlike |mtime|, which is in nanoseconds; the two can't be compared directly.
  facts.ctime = static_cast<int64_t>(st.st_ctime);
  facts.device = static_cast<uint64_t>(st.st_dev);
  facts.inode = static_cast<uint64_t>(st.st_ino);
  return facts;
}

bool CrcOfPath(const char* path, uint32_t* crc) {
  // O_NOFOLLOW makes the open fail on a symbolic link, so the sum is never that of the file a link
  // points to.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  bool ok = CrcOfFile(fd, crc);
  close(fd);
  return ok;
}

bool IsEmptyDirectory(const char* path) {
  DIR* listing = opendir(path);
  // A path that can't be opened, or is no directory, counts as not empty.
  if (!listing) return false;
  bool empty = true;
  while (const struct dirent* entry = readdir(listing)) {
    // readdir may list these two even in an empty directory, so they don't count.
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  closedir(listing);
  return empty;
}
