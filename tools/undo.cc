// --runs and --undo: the journals of earlier runs listed, and one run's
// changes taken back, newest first, only where the disk still holds what
// the run left there.
#include "tools/undo.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "core/names.h"
#include "platform/fileops.h"
#include "platform/journal.h"
#include "platform/listing.h"
#include "platform/safeio.h"

namespace {

// A journal read back: its first record and the others in order.
struct ReadJournal {
  std::string path;
  std::string name;                   // the file-name part
  JournalRecord first;                // the "run" record
  std::vector<JournalRecord> records; // all of them, the first included
  int damaged;                        // lines that could not be read
};

// The result points into the buffer of |path|, so it is good only as long as that string lives
// unchanged. A path without a slash comes back whole.
const char* NameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

// False when the file cannot be read or its first record is no run's.
bool LoadJournal(const std::string& path, ReadJournal* journal) {
  std::string text;
  if (!ReadJournalFile(path.c_str(), &text)) return false;
  journal->path = path;
  journal->name = NameOf(path);
  journal->records.clear();
  journal->damaged = ParseJournalText(text.data(), text.size(), &journal->records);
  // The checks below read record 0, so a journal that gave no record at all has to leave here.
  if (journal->records.empty()) return false;
  const char* op = JournalText(journal->records[0], "op");
  // A "cwd" is demanded here because RootsOf and ListRuns use it without testing for null.
  if (!op || strcmp(op, "run") != 0 || !JournalText(journal->records[0], "cwd")) return false;
  journal->first = journal->records[0];
  return true;
}

// Only the first record of each journal, for choosing one.
bool LoadFirstRecord(const std::string& path, JournalRecord* first) {
  std::string text;
  if (!ReadJournalFile(path.c_str(), &text)) return false;
  // The first line must end in a newline: a journal cut off within its first record is passed
  // over. The length handed to the parser leaves the newline out.
  const char* end = static_cast<const char*>(memchr(text.data(), '\n', text.size()));
  if (!end) return false;
  if (!ParseJournalLine(text.data(), static_cast<size_t>(end - text.data()), first)) return false;
  const char* op = JournalText(*first, "op");
  return op && strcmp(op, "run") == 0 && JournalText(*first, "cwd");
}

// Joins the arguments with single spaces, for display only: an argument that holds a space can't
// be told from two. Without an "argv" array the result is empty.
std::string CommandOf(const JournalRecord& first) {
  std::string command;
  const JournalValue* argv = JournalFind(first, "argv");
  if (!argv || argv->kind != JournalValue::kArray) return command;
  for (size_t i = 0; i < argv->items.size(); i++) {
    if (i > 0) command += ' ';
    command += argv->items[i];
  }
  return command;
}

// The system's own directories: never touched by an undo, whatever a
// journal says.
const char* const kSystemDirectories[] = {"/etc",  "/usr",  "/bin",  "/sbin", "/lib",
                                          "/lib32", "/lib64", "/boot", "/proc", "/sys",
                                          "/dev",  "/run",  "/var/lib"};

// A path a record may name: absolute, with no "." or ".." level and no
// empty one, inside a directory the journal names (links resolved) and
// outside the system's directories.
bool Trusted(const char* path, const std::vector<std::string>& roots, const char** why) {
  *why = "not an absolute path";
  // |*why| is set ahead of each group of tests, so that whichever return false is taken leaves the
  // fitting reason behind. After a return true it holds the last reason set and means nothing.
  if (!path || path[0] != '/') return false;
  *why = "a path with \".\", \"..\" or an empty level";
  // Looks at the level behind each slash. "/a//b" fails at the second slash with an empty level,
  // "/a/../b" with a level of two dots, while "/a/..b" passes because its level has three
  // characters. A lone "/" gets through, since its only slash is the first character.
  for (const char* p = path; *p; p++) {
    if (*p != '/') continue;
    const char* level = p + 1;
    size_t n = strcspn(level, "/");
    if (n == 0 && level[0] != 0) return false;
    if (n == 0 && p != path) return false;  // a trailing '/'
    if ((n == 1 && level[0] == '.') || (n == 2 && level[0] == '.' && level[1] == '.')) return false;
  }
  *why = "inside a system directory";
  for (const char* system : kSystemDirectories) {
    size_t n = strlen(system);
    // The character behind the match must end a level: "/etc" and "/etc/x" are refused here, but
    // "/etcetera" is not.
    if (strncmp(path, system, n) == 0 && (path[n] == '/' || path[n] == 0)) return false;
    // The comparison by text can't see a path that gets into a system directory through a link, so
    // the place it leads to is asked for as well.
    if (PathWithin(path, system)) return false;
  }
  *why = "outside every directory the run worked in";
  for (const std::string& root : roots) {
    size_t n = root.size();
    // Text match at a level boundary: the root "/home/a" takes in "/home/a/x" but not "/home/ab".
    // The root "/" (n == 1) takes in any absolute path, and a root that kept its trailing slash
    // has its boundary already.
    bool lexical = strncmp(path, root.c_str(), n) == 0 &&
                   (n == 1 || path[n] == '/' || path[n] == 0 || root[n - 1] == '/');
    // Both tests must hold for the same root. A path that only looks as if it were inside, but
    // leads elsewhere through a link, fails the second.
    if (lexical && PathWithin(path, root.c_str())) return true;
  }
  return false;
}

// The roots are the run's working directory and the entries of each "dirs" array in the journal,
// whatever the record's op. Trusted accepts a path only below one of them.
std::vector<std::string> RootsOf(const ReadJournal& journal) {
  std::vector<std::string> roots;
  roots.push_back(JournalText(journal.first, "cwd"));
  for (const JournalRecord& record : journal.records) {
    const JournalValue* dirs = JournalFind(record, "dirs");
    if (!dirs || dirs->kind != JournalValue::kArray) continue;
    for (const std::string& dir : dirs->items) {
      std::string root = dir;
      while (root.size() > 1 && root.back() == '/') root.pop_back();
      // A relative entry is dropped: Trusted compares roots with absolute paths, so it could never
      // match.
      if (!root.empty() && root[0] == '/') roots.push_back(root);
    }
  }
  return roots;
}

// Takes exactly eight hex digits with capital letters, "0000001F" giving 31; lower case is
// refused. Eight digits of four bits fill the 32-bit value, so the shift loses nothing. |*crc| is
// written only on success.
bool ParseCrc(const char* text, uint32_t* crc) {
  if (!text || strlen(text) != 8) return false;
  uint32_t value = 0;
  for (int i = 0; i < 8; i++) {
    char c = text[i];
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    value = value << 4 | static_cast<uint32_t>(d);
  }
  *crc = value;
  return true;
}

// True when |path| is a regular file of |size| bytes whose CRC-32 is the
// one |crc_text| gives.
bool HoldsBytes(const char* path, int64_t size, const char* crc_text) {
  uint32_t expected = 0;
  FileFacts facts = LookAtFile(path);
  // The cheap tests come first, so that the whole file is read only when its size fits and the
  // record has a usable CRC. A missing CRC counts as no match.
  if (!facts.regular || facts.size != size || !ParseCrc(crc_text, &expected)) return false;
  uint32_t crc = 0;
  return CrcOfPath(path, &crc) && crc == expected;
}

// A file the run renamed away from |path|: when it stands there again,
// an earlier undo has put it back.
struct MovedAway {
  // Device and inode identify the file itself, so another file that has since taken the name is
  // not mistaken for it.
  std::string path;
  uint64_t device;
  uint64_t inode;
};

bool PutBack(const std::vector<MovedAway>& moved, const char* path, const FileFacts& facts) {
  for (const MovedAway& m : moved)
    if (m.path == path && m.device == facts.device && m.inode == facts.inode) return true;
  return false;
}

// Counts of an undo, for its last line.
struct UndoTally {
  int restored;    // changes taken back
  int skipped;     // changes that could not be taken back
  // Starts at the number of damaged lines, so that a journal with any of them can't end as a
  // complete undo.
  int refused;     // records not trusted
  int outputs;     // output files left as they are
};

// Each change given up goes through here, so that it is both shown and counted; one skipped change
// makes UndoRun return false.
void Skip(UndoTally* tally, const char* path, const char* why) {
  LogMessage(kLogConsole, "Not restored: %s (%s)\n", ShownName(path), why);
  tally->skipped++;
}

// Removes |path|, a file the run made whose bytes are as it made them.
void RemoveMadeFile(UndoTally* tally, const char* path) {
  // Checks nothing itself: the caller must have made sure just before that the file is still the
  // one the run left.
  if (!ForceDelete(path)) {
    Skip(tally, path, SystemErrorText());
    return;
  }
  LogMessage(kLogConsole, "Removed %s\n", ShownName(path));
  tally->restored++;
}

// Takes back one record's change.
void UndoRecord(const JournalRecord& record, const std::vector<MovedAway>& moved,
                UndoTally* tally) {
  // The record must have passed WellFormed and the path check, as op and the paths are used here
  // without a null test. A return without a Skip means that nothing was left to do or that the
  // change is not counted.
  const char* op = JournalText(record, "op");
  int64_t size = JournalNumber(record, "size", -1);
  if (strcmp(op, "write") == 0) {
    const char* path = JournalText(record, "path");
    const JournalValue* output = JournalFind(record, "output");
    if (output && output->kind == JournalValue::kBool && output->number) {
      tally->outputs++;
      return;
    }
    FileFacts facts = LookAtFile(path);
    // Example: the run renamed a to b and then wrote a new a. After one undo the old file is a
    // again; a second undo finds it through its device and inode and leaves it alone, instead of
    // reporting it as changed.
    if (!facts.exists || PutBack(moved, path, facts)) return;  // undone already
    if (!HoldsBytes(path, size, JournalText(record, "crc"))) {
      Skip(tally, path, "changed since the run");
      return;
    }
    RemoveMadeFile(tally, path);
  } else if (strcmp(op, "rename") == 0) {
    const char* from = JournalText(record, "from");
    const char* to = JournalText(record, "to");
    FileFacts there = LookAtFile(to);
    FileFacts back = LookAtFile(from);
    // This comes before the test for a taken name: the same file back under its old name is a
    // finished undo, any other file there is an obstacle.
    if (back.exists && PutBack(moved, from, back)) return;  // back already
    if (back.exists) {
      Skip(tally, from, "the name is taken by another file");
      return;
    }
    // The file must be the very one that was moved: same size, inode and device, and a time that
    // is either the one before the move or the one recorded after it. A missing number becomes -1,
    // so an incomplete record leads to a skip.
    if (!there.regular || there.size != size ||
        there.inode != static_cast<uint64_t>(JournalNumber(record, "ino", -1)) ||
        there.device != static_cast<uint64_t>(JournalNumber(record, "dev", -1)) ||
        (there.mtime != JournalNumber(record, "mtime", -1) &&
         there.mtime != JournalNumber(record, "after", -1))) {
      Skip(tally, to, there.exists ? "changed since the run" : "gone since the run");
      return;
    }
    char dir[kPathSize];
    snprintf(dir, sizeof dir, "%s", from);
    char* slash = strrchr(dir, '/');
    // The directory the file came from may be gone by now and is made again. For a file directly
    // below "/" the slash is the first character, and there is nothing to make.
    if (slash && slash != dir) {
      *slash = 0;
      if (!EnsureDirectory(dir, false)) MakeDirectories(dir);
    }
    if (!MoveFile(to, from)) {
      Skip(tally, to, SystemErrorText());
      return;
    }
    // The time it had before, when the move gave it another.
    if (JournalFind(record, "after")) SetExactFileTime(from, JournalNumber(record, "mtime", 0));
    LogMessage(kLogConsole, "Moved back %s to %s\n", ShownName(to), ShownName(from));
    tally->restored++;
  } else if (strcmp(op, "time") == 0) {
    const char* path = JournalText(record, "path");
    FileFacts facts = LookAtFile(path);
    int64_t before = JournalNumber(record, "before", -1);
    // A time already back, or a file that is gone, needs nothing. Changes of time are not counted
    // in the tally, neither here nor below.
    if (!facts.regular || facts.mtime == before) return;
    if (facts.mtime != JournalNumber(record, "after", -1)) return;  // the rename says more
    SetExactFileTime(path, before);
  } else if (strcmp(op, "delete") == 0) {
    const char* path = JournalText(record, "path");
    const char* holder = JournalText(record, "held_by");
    const char* crc = JournalText(record, "crc");
    FileFacts facts = LookAtFile(path);
    // When the name exists, the file is never overwritten. If size and CRC fit (the size alone
    // when no CRC was recorded) it counts as restored already and is passed over in silence.
    if (facts.exists) {
      if (facts.size != size || (crc && !HoldsBytes(path, size, crc)))
        Skip(tally, path, "the name is taken by another file");
      return;
    }
    if (!holder) {
      Skip(tally, path, "no copy of its bytes was kept");
      return;
    }
    // A link holder is the deleted file itself under another name.
    FileFacts held = LookAtFile(holder);
    // Without a CRC in the record, the holder is accepted only by size, device and inode. With a
    // CRC this is false on purpose, and the test below reads the holder's bytes instead.
    bool same_file = !crc && held.regular && held.size == size &&
                     held.device == static_cast<uint64_t>(JournalNumber(record, "dev", -1)) &&
                     held.inode == static_cast<uint64_t>(JournalNumber(record, "ino", -1));
    if (!same_file && (!crc || !HoldsBytes(holder, size, crc))) {
      Skip(tally, path, "the copy that held its bytes changed or is gone");
      return;
    }
    if (!CopyFile(holder, path)) {
      Skip(tally, path, SystemErrorText());
      return;
    }
    SetExactFileTime(path, JournalNumber(record, "mtime", 0));
    LogMessage(kLogConsole, "Restored %s from %s\n", ShownName(path), ShownName(holder));
    tally->restored++;
  } else if (strcmp(op, "link") == 0) {
    const char* path = JournalText(record, "path");
    FileFacts facts = LookAtFile(path);
    if (!facts.exists) return;  // gone already
    // A link is known by its size, device and inode, so its bytes need not be read. A different
    // file under the name is left alone.
    if (facts.size != size || facts.device != static_cast<uint64_t>(JournalNumber(record, "dev", -1)) ||
        facts.inode != static_cast<uint64_t>(JournalNumber(record, "ino", -1))) {
      Skip(tally, path, "changed since the run");
      return;
    }
    RemoveMadeFile(tally, path);
  } else if (strcmp(op, "mkdir") == 0) {
    const char* path = JournalText(record, "path");
    // Going backwards through the journal has already taken away what the run later put into the
    // directory. One that still holds something stays, and is not reported as skipped.
    if (IsEmptyDirectory(path) && RemoveDirectory(path)) tally->restored++;
  } else if (strcmp(op, "zip") == 0) {
    tally->outputs++;
  }
}

// The paths a record names, for the trust check.
std::vector<const char*> PathsOf(const JournalRecord& record) {
  // The pointers lead into |record|, which must outlive the result.
  std::vector<const char*> paths;
  // A link's "from" is only what it points at: never acted on.
  const char* op = JournalText(record, "op");
  bool link = op && strcmp(op, "link") == 0;
  for (const char* name : {"path", "from", "to", "held_by"}) {
    if (link && strcmp(name, "from") == 0) continue;
    const JournalValue* value = JournalFind(record, name);
    // A field that is not a string becomes an empty path, which Trusted refuses as not absolute;
    // leaving it out would let the record pass unchecked.
    if (value) paths.push_back(value->kind == JournalValue::kString ? value->text.c_str() : "");
  }
  return paths;
}

// The records an undo acts on, and the fields each needs.
bool WellFormed(const JournalRecord& record) {
  const char* op = JournalText(record, "op");
  if (!op) return false;
  if (strcmp(op, "write") == 0 || strcmp(op, "link") == 0)
    return JournalText(record, "path") && JournalNumber(record, "size", -1) >= 0;
  if (strcmp(op, "rename") == 0)
    return JournalText(record, "from") && JournalText(record, "to") &&
           JournalNumber(record, "size", -1) >= 0;
  // Only the path is required here. A "delete" without a size gets -1 in UndoRecord, which fits no
  // existing file, so it ends as skipped.
  if (strcmp(op, "delete") == 0 || strcmp(op, "time") == 0 || strcmp(op, "mkdir") == 0 ||
      strcmp(op, "zip") == 0)
    return JournalText(record, "path") != nullptr;
  // An op unknown to this program passes too; UndoRecord has no branch for it and does nothing.
  return true;  // run, dirs, left, end: nothing to undo
}

// The journal that --undo without a name takes: the newest of this
// directory that is no undo and has not been undone.
std::string LastUndoable(const std::vector<std::string>& journals, const char* cwd) {
  // Two passes: the names of all undone runs are gathered first, and only then is a candidate
  // chosen. The first fitting journal wins, so |journals| must come newest first.
  std::vector<std::string> undone;
  std::vector<JournalRecord> firsts(journals.size());
  std::vector<bool> read(journals.size());
  for (size_t i = 0; i < journals.size(); i++) {
    read[i] = LoadFirstRecord(journals[i], &firsts[i]);
    if (!read[i]) continue;
    if (const char* of = JournalText(firsts[i], "undo")) undone.push_back(of);
  }
  for (size_t i = 0; i < journals.size(); i++) {
    if (!read[i] || strcmp(JournalText(firsts[i], "cwd"), cwd) != 0) continue;
    // An undo is not itself undone by default; it has to be named.
    if (JournalText(firsts[i], "undo")) continue;
    bool was_undone = false;
    for (const std::string& name : undone) was_undone = was_undone || name == NameOf(journals[i]);
    if (!was_undone) return journals[i];
  }
  return "";
}

}  // namespace

// True only when no change was skipped and no record refused. With nothing to undo or an
// unreadable journal the result is false and nothing has been changed.
bool UndoRun(const char* runs_dir, const char* cwd, const char* run,
             void (*start_journal)(const char* undone)) {
  std::string path;
  if (run && strchr(run, '/')) {
    path = run;
  } else if (run) {
    // The name is appended as it is, so |runs_dir| must end in a slash.
    path = std::string(runs_dir) + run;
  } else {
    path = LastUndoable(ListJournals(runs_dir), cwd);
    if (path.empty()) {
      LogMessage(kLogConsole, "Nothing to undo: no run in %s that is not undone already\n", cwd);
      return false;
    }
  }
  ReadJournal journal;
  if (!LoadJournal(path, &journal)) {
    LogMessage(kLogConsole, "Can't read the journal %s: %s - nothing changed\n", ShownName(path.c_str()),
               g_fileops.last_error ? SystemErrorText() : "not a journal of a run");
    return false;
  }
  LogMessage(kLogConsole, "Undoing run %s: %s\n", ShownName(journal.name.c_str()),
             ShownName(CommandOf(journal.first).c_str()));
  if (journal.damaged > 0)
    LogMessage(kLogConsole, "Refused %d damaged line%s of the journal\n", journal.damaged,
               journal.damaged == 1 ? "" : "s");
  std::vector<std::string> roots = RootsOf(journal);
  // Called only after the journal was chosen and read, so a failed load starts no new journal and
  // the new one can't be picked as the run to undo. It comes before the first change on disk.
  start_journal(journal.name.c_str());
  UndoTally tally = {0, 0, journal.damaged, 0};
  std::vector<MovedAway> moved;
  // Gathered from the whole journal before anything is undone: the loop below goes backwards and
  // meets a "write" before the earlier "rename" that PutBack needs to know of.
  for (const JournalRecord& record : journal.records) {
    const char* op = JournalText(record, "op");
    const char* from = JournalText(record, "from");
    if (op && from && strcmp(op, "rename") == 0)
      moved.push_back({from, static_cast<uint64_t>(JournalNumber(record, "dev", -1)),
                       static_cast<uint64_t>(JournalNumber(record, "ino", -1))});
  }
  // Runs from the last record down to index 1; record 0 is the "run" record and holds no change.
  // With three records |i| is 2, then 1; with one record the body is not entered. The order
  // matters: a later change may stand on the name an earlier one freed.
  for (size_t i = journal.records.size(); i-- > 1;) {
    const JournalRecord& record = journal.records[i];
    if (!WellFormed(record)) {
      LogMessage(kLogConsole, "Refused record %zu of the journal: not a change this program records\n",
                 i + 1);
      tally.refused++;
      continue;
    }
    const char* why = nullptr;
    // One refused path refuses the whole record, so no change is taken back by halves.
    bool trusted = true;
    for (const char* named : PathsOf(record)) {
      if (Trusted(named, roots, &why)) continue;
      LogMessage(kLogConsole, "Refused record %zu of the journal: %s is %s\n", i + 1,
                 ShownName(named), why);
      trusted = false;
      break;
    }
    if (!trusted) {
      tally.refused++;
      continue;
    }
    UndoRecord(record, moved, &tally);
  }
  LogMessage(kLogConsole, "%4d changes undone\n", tally.restored);
  LogMessage(kLogConsole, "%4d changes could not be undone\n", tally.skipped);
  if (tally.refused > 0) LogMessage(kLogConsole, "%4d records refused\n", tally.refused);
  if (tally.outputs > 0)
    LogMessage(kLogConsole, "%4d output files (reports, lists, zips) are left as they are\n", tally.outputs);
  // Output files left in place and changes found undone already do not count against success.
  return tally.skipped == 0 && tally.refused == 0;
}

void ListRuns(const char* runs_dir, const char* cwd) {
  std::vector<std::string> journals = ListJournals(runs_dir);
  std::vector<std::string> undone;
  std::vector<ReadJournal> mine;
  for (const std::string& path : journals) {
    ReadJournal journal;
    if (!LoadJournal(path, &journal)) continue;
    if (const char* of = JournalText(journal.first, "undo")) undone.push_back(of);
    // Only the first 20 runs of this directory are kept, but the loop goes on through all
    // journals, since any of them may be the undo that marks a kept run as undone.
    if (strcmp(JournalText(journal.first, "cwd"), cwd) == 0 && mine.size() < 20)
      mine.push_back(journal);
  }
  if (mine.empty()) {
    LogMessage(kConsoleOnly, "No runs journaled in %s\n", cwd);
    return;
  }
  for (const ReadJournal& journal : mine) {
    int writes = 0, moves = 0, deletions = 0;
    // Judged only by whether moved files and the holders of deleted ones still exist. Contents are
    // not compared, so an undo can still skip changes of a run listed without the remark.
    bool in_full = true;
    for (const JournalRecord& record : journal.records) {
      const char* op = JournalText(record, "op");
      if (!op) continue;
      if (strcmp(op, "write") == 0) writes++;
      if (strcmp(op, "rename") == 0) {
        moves++;
        const char* to = JournalText(record, "to");
        if (to && !LookAtFile(to).exists) in_full = false;
      }
      if (strcmp(op, "delete") == 0) {
        deletions++;
        const char* holder = JournalText(record, "held_by");
        if (holder && !LookAtFile(holder).exists) in_full = false;
      }
    }
    const char* time = JournalText(journal.first, "time");
    std::string state;
    if (const char* of = JournalText(journal.first, "undo")) {
      state = std::string("  (undo of ") + of + ")";
    } else {
      for (const std::string& name : undone)
        if (name == journal.name) state = "  (undone)";
      // "Undone" goes first: after an undo the moved files are no longer under their new names,
      // which would otherwise read as a run that can't be undone.
      if (state.empty() && !in_full) state = "  (can no longer be undone in full)";
    }
    LogMessage(kConsoleOnly, "%s  %s  %s\n    %d written, %d moved, %d deleted%s\n",
               ShownName(journal.name.c_str()), ShownName(time ? time : ""),
               ShownName(CommandOf(journal.first).c_str()), writes, moves, deletions, state.c_str());
  }
}

// Returns the number of files removed. When the directory can't be listed that is 0, and the
// closing line is still printed.
int EmptyWastebasket(const char* dir, int days, int64_t now) {
  char start[kPathSize];
  snprintf(start, sizeof start, "%s", dir);
  size_t n = strlen(start);
  while (n > 1 && start[n - 1] == '/') start[--n] = 0;
  int removed = 0;
  // The cast comes before the multiplication, so that a large number of days does not overflow an
  // int. With 30 days the limit lies 2592000 seconds before |now|; a file exactly at the limit is
  // removed, a later one stays.
  int64_t limit = now - static_cast<int64_t>(days) * 86400;
  DirEntry entry;
  Listing* listing = OpenListing(start, &entry, false, false, true);
  if (listing) {
    do {
      // A continue in this loop jumps to the NextEntry condition, so a file passed over still
      // moves the listing on.
      FileFacts facts = LookAtFile(entry.path);
      // The time its name last changed is the time it went in.
      if (!facts.regular || facts.ctime > limit) continue;
      // A file that can't be deleted is reported and not counted, and the rest are still tried.
      if (!ForceDelete(entry.path)) {
        LogMessage(kLogConsole, "Error deleting %s: %s\n", ShownName(entry.path),
                   SystemErrorText());
        continue;
      }
      LogMessage(kLogOnly, "Emptied %s\n", ShownName(entry.path));
      removed++;
    } while (NextEntry(listing, &entry));
  }
  LogMessage(kLogConsole, "%4d files older than %d days removed from the wastebasket %s\n",
             removed, days, ShownName(dir));
  return removed;
}
