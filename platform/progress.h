// The progress line: while a source path is scanned or the collections
// are checked on disk, one line on standard error tells files done of
// files found, megabytes, rate and time left, with new figures at most ten
// times a second.  Only when standard error is a terminal; never on
// standard output or in the log.  A terminal without escape sequences
// (TERM dumb or unset) gets the line drawn over with blanks.
#ifndef MARIGOLD_PLATFORM_PROGRESS_H_
#define MARIGOLD_PLATFORM_PROGRESS_H_

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

// Adds the files under |dir| that |accept| takes to the count of the next
// task, showing the count meanwhile.  Walks nothing, and returns 0, when
// no progress line is shown.
void CountProgressFiles(const char* dir, bool recurse, bool (*accept)(const char* name));
// Adds |files| (which may be negative) to the count of the next task or
// the one under way.
void AddProgressFiles(int64_t files);
// Files done in the task under way.
int64_t ProgressFilesDone();
// Starts the line of |task| ("Sorting", "Checking") over the files counted.
void StartProgress(const char* task);
// One file of |bytes| done.  Costs a clock reading unless the line is off.
void StepProgress(uint32_t bytes);
// Erases the line and ends the task.
void StopProgress();
// LogMessage and FatalError call this before |text| goes to standard
// output: the line is erased, and redrawn later only at the start of a
// line.
void ClearProgressFor(const char* text);

// The line for |done| of |files| files, |bytes| read, |elapsed| micro-
// seconds in, cut to |columns| - 1 characters.
void FormatProgress(char* line, size_t size, const char* task, int64_t done, int64_t files,
                    uint64_t bytes, int64_t elapsed, int columns);

struct ProgressState {
  int terminal;             // standard error is a terminal: 1, not: 0, unknown: -1
  int output_terminal;      // the same for standard output
  FILE* stream;             // where the line goes, standard error
  int64_t (*clock)();       // microseconds, steady
  const char* task;         // the task running, null for none
  int64_t files;            // files counted for the task
  int64_t counted_before;   // of files, those counted before the walk under way
  int64_t done;             // files done
  uint64_t bytes;           // bytes of the files done
  int64_t start;            // clock at the start of the task (or count)
  int64_t drawn;            // clock at the last drawing of new figures
  int64_t restored;         // clock at the last drawing of any kind
  bool shown;               // the line stands on the screen
  bool output_at_line_start;  // standard output's last text ended a line
  char line[256];           // the text last drawn, "" when there is none
  int escapes;              // the terminal takes escape sequences: 1, not: 0, unknown: -1
  int width;                // columns of the line on the screen, 0 when none is
};
extern ProgressState g_progress;

#endif  // MARIGOLD_PLATFORM_PROGRESS_H_
