// Messages, the log file and the program's end.
#ifndef MARIGOLD_CORE_LOG_H_
#define MARIGOLD_CORE_LOG_H_

#include <stdio.h>

// Message levels: 0 log only, 1 log + console with -v, 2 log + console,
// 3 console with -v, 4 summary file only, 5 console only.  Every level
// also goes to the mirror stream while one is set.
void LogMessage(int level, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Ends the process: with a text, "ERROR: text" to the log and the console
// and exit code 1; with an empty text, silently with exit code 0.  After
// SIGINT or SIGTERM the log gets one line more, and the end is by that
// signal.
[[noreturn]] void FatalError(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

// After SIGINT or SIGTERM, ends the run as FatalError does, with a last
// line in the log that says so, and then by that signal.  Called at every
// message and every file done.
void EndIfInterrupted();

// Opens "marigold.log" in the current directory, replacing an old one.
// A log that cannot be created is silently not written.
void OpenLog();
// Closes the log.  Writing it is best effort, but a log that lost text
// (a full disk) is said so on the console, with the reason.
void CloseLog();
// Closes the log, deletes "marigold.log" and stops logging (-l in a config).
void DropLog();
bool LogIsOpen();
// The report run sets the summary file here while it writes it.
void SetMirrorStream(FILE* stream);

struct LogState {
  FILE* log;     // open "marigold.log", or null
  FILE* mirror;  // copy of every message, or null
  // Called by FatalError with the exit code instead of ending the process
  // when it does not return; null in a run.  The fuzz targets set it, to
  // go on with the next input after one that ends the run.
  void (*end_hook)(int code);
  bool line_open;  // the log's last text did not end a line
  int log_error;   // errno of the first failed write to the open log, 0 = none
};
extern LogState g_log;

#endif  // MARIGOLD_CORE_LOG_H_
