// The journal of a run: one JSON Lines file per run that changes
// something on disk (marigold.log aside), in $XDG_STATE_HOME/marigold/runs/
// (~/.local/state/marigold/runs/ by default), named by the run's start
// time.  The first record says who ran what where; then one record per
// change, written by the file-system services themselves at the moment
// they change something:
//
//   {"op":"run","time":...,"cwd":...,"argv":[...],"version":...,"dirs":[...]}
//   {"op":"mkdir","path":...}
//   {"op":"write","path":...,"size":N,"crc":"XXXXXXXX","mtime":NS,
//    "replaced":false,"from":...,"output":false}
//   {"op":"rename","from":...,"to":...,"size":N,"mtime":NS,"dev":D,"ino":I}
//   {"op":"delete","path":...,"size":N,"mtime":NS,"held_by":...,"crc":...}
//   {"op":"time","path":...,"before":NS,"after":NS}
//   {"op":"zip","path":...}
//   {"op":"dirs","dirs":[...]}
//   {"op":"left","path":...,"why":...}
//   {"op":"end","status":0}
//
// A rename or deletion is written before it happens (write-ahead), so a
// killed run's journal is never behind the disk.  Paths are absolute.
// Bytes of a name that are not UTF-8 are written as \u0080..\u00ff, one
// escape per byte; the reader turns such escapes back into bytes.
#ifndef MARIGOLD_PLATFORM_JOURNAL_H_
#define MARIGOLD_PLATFORM_JOURNAL_H_

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// --- writing ----------------------------------------------------------------

// The directory runs are journaled in ($XDG_STATE_HOME/marigold/runs/,
// else $HOME/.local/state/marigold/runs/) into |dir|; false when neither
// variable is set or the name does not fit.
bool JournalRunsDirectory(char* dir, size_t size);
// Starts journaling this run into |runs_dir|.  |first_fields| are the
// first record's fields after "op" (JSON text, without braces).  Nothing
// is written until the first change; a run that changes nothing leaves
// no file.  With |now| the file is made at once (an undo, say).
void StartJournal(const char* runs_dir, const std::string& first_fields, bool now);
// A directory the run may change things in; an undo follows no record
// outside the directories a journal names.
void JournalAddDirectory(const char* dir);
// A source the run neither sorted nor discarded, and why.
void JournalLeft(const char* path, const char* why);
// Writes the record of deleting the moved source |path| now, when a
// target holds its bytes (DeleteMovedSource then deletes it plainly), so
// that the next SyncWrittenFileSystems puts it on disk before the
// deletion; the deletion itself then writes no record again.
void JournalDeletionAhead(const char* path);
// The end record, flushed; the file is closed.
void FinishJournal(int status);
// The same for a run that ends early (a fatal error): status 1.  Does
// nothing once FinishJournal has run.
void FinishJournalAfterError();
// The journal written so far, "" when none.
const char* JournalPath();
// With |on|, every record also goes to standard output (--json).
void SetJournalEcho(bool on);
// Appends |text| as a JSON string (quoted, escaped) to |out|.
void AppendJsonString(std::string* out, const char* text);
// The journal as a run starts (off).
void ResetJournalState();

// --- reading ----------------------------------------------------------------

// One field's value: a string (bytes), a number, a bool, null or an array
// of strings.
struct JournalValue {
  enum Kind { kString, kNumber, kBool, kNull, kArray } kind;
  std::string text;                // kString
  int64_t number;                  // kNumber (integers only); kBool 0/1
  std::vector<std::string> items;  // kArray
};
struct JournalField {
  std::string name;
  JournalValue value;
};
// One record: its fields in order.
struct JournalRecord {
  std::vector<JournalField> fields;
};
// The field |name|, null when the record has none.
const JournalValue* JournalFind(const JournalRecord& record, const char* name);
// The string field |name|, null when missing or not a string.
const char* JournalText(const JournalRecord& record, const char* name);
// The number field |name|, |fallback| when missing or not a number.
int64_t JournalNumber(const JournalRecord& record, const char* name, int64_t fallback);

// Parses one line (|length| bytes, no line end) as a flat JSON object of
// strings, integers, booleans, null and arrays of strings.  False, with
// |record| unspecified, for anything else.
bool ParseJournalLine(const char* line, size_t length, JournalRecord* record);
// Parses a whole journal; the records of its complete lines into
// |records|.  Returns the number of lines that failed (a cut last line,
// one without its line end, counts and is dropped).
int ParseJournalText(const char* text, size_t length, std::vector<JournalRecord>* records);

// The whole file |path| into |text|; false (with the error recorded for
// SystemErrorText) when it cannot be read.
bool ReadJournalFile(const char* path, std::string* text);
// The journals in |runs_dir|, their full paths, newest first.
std::vector<std::string> ListJournals(const char* runs_dir);

// --- what an undo asks of a file ---------------------------------------------

// What stands at a path, links not followed.
struct FileFacts {
  bool exists;
  bool regular;
  int64_t size;
  int64_t mtime;  // nanoseconds since the epoch
  int64_t ctime;  // the last change of the file's name or data, seconds
  uint64_t device;
  uint64_t inode;
};
FileFacts LookAtFile(const char* path);
// The CRC-32 of the whole file |path|; false when it cannot be read.
bool CrcOfPath(const char* path, uint32_t* crc);
// True when |path| is a directory that holds nothing.
bool IsEmptyDirectory(const char* path);

#endif  // MARIGOLD_PLATFORM_JOURNAL_H_
