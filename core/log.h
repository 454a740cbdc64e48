// Messages, the log file and the program's end.
#ifndef MARIGOLD_CORE_LOG_H_
#define MARIGOLD_CORE_LOG_H_

#include <stdio.h>

// Message levels, by the numbers they have always had.  Every level also
// goes to the mirror stream (the summary file) while one is set.
enum LogLevel : int {
  kLogOnly = 0,         // the log file
  kLogVerbose = 1,      // the log file; the console too with -v
  kLogConsole = 2,      // the log file and the console
  kConsoleVerbose = 3,  // the console with -v
  kSummaryOnly = 4,     // the mirror stream alone
  kConsoleOnly = 5,     // the console
};

// Routes one text by |level| (a LogLevel).
void LogMessage(int level, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Ends the process: with a text, "ERROR: text" to the log and the console
// and exit code 1; with an empty text, silently with exit code 0.  After
// SIGINT or SIGTERM the log gets one line more, and the end is by that
// signal.
[[noreturn]] void FatalError(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
// The normal end of a run, a help text or a tool: FatalError without a
// text (exit code 0).
[[noreturn]] void EndRun();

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
// "marigold.log": -l in a config file deletes it (DropLog in app/).
const char* LogFileName();
// Closes the log without a word about what it lost, and stops logging
// (DropLog deletes it then).
void ForgetLog();
bool LogIsOpen();
// The report run sets the summary file here while it writes it.
void SetMirrorStream(FILE* stream);

// The layers above the log take part in its output without the log
// knowing them: platform/ registers these (ConnectPlatform) at start.
// |before_console| sees every text before it goes to standard output (the
// progress line makes room); every end-of-run hook runs, in the order of
// registering, when the program ends (output files drop their temporaries,
// the progress line goes).  Registering a hook twice keeps one.
void SetConsoleHook(void (*before_console)(const char* text));
void AddEndOfRunHook(void (*hook)());
// |mark| sees each message's format and text; what it returns (null for
// nothing) goes before the text, to the log and the console.  The dry run
// marks the lines that report a change with it.
void SetMessageMark(const char* (*mark)(const char* format, const char* text));
// Where console text goes: standard output, or standard error while
// standard output carries something else (--json).
void SetConsoleStream(FILE* stream);

// The interrupts platform/ catches (SIGINT, SIGTERM), registered by
// ConnectPlatform: whether one is noted, taking it (0 for none), its name,
// and the end by it, which does not return.  Without them the log knows
// of no interrupt.
void SetInterruptHooks(bool (*noted)(), int (*take)(), const char* (*name)(int signal),
                       void (*end_by)(int signal));

constexpr int kMaxEndOfRunHooks = 8;

struct LogState {
  FILE* log;     // open "marigold.log", or null
  FILE* mirror;  // copy of every message, or null
  // Called by FatalError with the exit code instead of ending the process
  // when it does not return; null in a run.  The fuzz targets set it, to
  // go on with the next input after one that ends the run.
  void (*end_hook)(int code);
  bool line_open;  // the log's last text did not end a line
  int log_error;   // errno of the first failed write to the open log, 0 = none
  void (*before_console)(const char* text);   // see SetConsoleHook, or null
  void (*end_of_run[kMaxEndOfRunHooks])();   // see AddEndOfRunHook
  int end_of_run_count;                      // hooks registered
  bool (*interrupt_noted)();                  // see SetInterruptHooks, or null
  int (*take_interrupt)();
  const char* (*interrupt_name)(int signal);
  void (*end_by_signal)(int signal);          // does not return
  // See SetMessageMark, or null.
  const char* (*mark)(const char* format, const char* text);
  FILE* console;  // see SetConsoleStream; null for standard output
};
extern LogState g_log;

// The log as a process starts: an open log is closed (what it lost goes
// unsaid), the mirror stream and every hook are forgotten.  ConnectPlatform
// registers the hooks again.
void ResetLogState();

#endif  // MARIGOLD_CORE_LOG_H_
