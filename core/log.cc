// Message routing, the log file and the program's end.
#include "core/log.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/options.h"

LogState g_log = {};

void ResetLogState() {
  if (g_log.log) fclose(g_log.log);
  g_log = LogState{};
}

namespace {

constexpr const char* kLogName = "marigold.log";

// A formatted message: the fixed buffer holds nearly every message; a
// longer one (deep paths) gets a heap buffer so that nothing is cut.
struct FormattedText {
  char fixed[1000];
  char* heap = nullptr;
  const char* text = fixed;

  FormattedText(const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    int length = vsnprintf(fixed, sizeof fixed, format, args);
    if (length < 0) {
      fixed[0] = '\0';
    } else if (static_cast<size_t>(length) >= sizeof fixed) {
      heap = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
      // Without memory for the long form the cut text still goes out.
      if (heap != nullptr) {
        vsnprintf(heap, static_cast<size_t>(length) + 1, format, again);
        text = heap;
      }
    }
    va_end(again);
  }
  ~FormattedText() { Release(); }
  // exit() skips destructors, so the program's end releases explicitly.
  void Release() {
    free(heap);
    heap = nullptr;
    text = fixed;
  }
  FormattedText(const FormattedText&) = delete;
  FormattedText& operator=(const FormattedText&) = delete;
};

// False when the text did not reach the stream (or, flushed, the file).
bool Write(FILE* stream, const char* text, bool flush) {
  bool written = fputs(text, stream) >= 0;
  if (flush && fflush(stream) != 0) written = false;
  return written;
}

// A failed write to the log is remembered, not reported: the log is best
// effort, and reporting into it is what failed.
void NoteLogWrite(bool written) {
  if (!written && g_log.log_error == 0) g_log.log_error = errno != 0 ? errno : EIO;
}

void CloseLogFile() {
  if (g_log.log == nullptr) return;
  NoteLogWrite(fclose(g_log.log) == 0);
  g_log.log = nullptr;
}

}  // namespace

void LogMessage(int level, const char* format, ...) {
  EndIfInterrupted();
  va_list args;
  va_start(args, format);
  FormattedText message(format, args);
  va_end(args);
  bool flush = g_options.debug != 0;
  const char* mark = g_log.mark != nullptr ? g_log.mark(format, message.text) : nullptr;
  if (g_log.log != nullptr && level < 3) {
    if (mark) fputs(mark, g_log.log);
    NoteLogWrite(Write(g_log.log, message.text, flush));
    if (message.text[0] != 0) g_log.line_open = message.text[strlen(message.text) - 1] != '\n';
  }
  if (g_log.mirror != nullptr) Write(g_log.mirror, message.text, false);
  bool verbose = g_options.verbose != 0;
  if (level == 2 || level == 5 || (verbose && (level == 1 || level == 3))) {
    if (g_log.before_console != nullptr) g_log.before_console(message.text);
    FILE* console = g_log.console ? g_log.console : stdout;
    if (mark) fputs(mark, console);
    Write(console, message.text, flush);
  }
}

void FatalError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormattedText message(format, args);
  va_end(args);
  bool has_text = message.text[0] != '\0';
  int signal = g_log.take_interrupt ? g_log.take_interrupt() : 0;
  // An output file not closed by now is incomplete: its temporary goes
  // (an end-of-run hook), and the progress line makes way for the end.
  g_log.mirror = nullptr;
  for (int i = 0; i < g_log.end_of_run_count; i++) g_log.end_of_run[i]();
  if (g_log.log != nullptr) {
    if (has_text) NoteLogWrite(fprintf(g_log.log, "ERROR: %s\n", message.text) >= 0);
    // A line a run left open (several messages make one) is ended first.
    if (signal != 0)
      NoteLogWrite(fprintf(g_log.log, "%sRun interrupted by %s\n",
                           g_log.line_open && !has_text ? "\n" : "",
                           g_log.interrupt_name(signal)) >= 0);
    CloseLog();
  }
  int code = has_text ? 1 : 0;
  FILE* console = g_log.console ? g_log.console : stdout;
  if (has_text) fprintf(console, "ERROR: %s\n", message.text);
  fflush(console);
  fflush(stdout);
  message.Release();
  if (signal != 0) g_log.end_by_signal(signal);
  if (g_log.end_hook != nullptr) g_log.end_hook(code);
  exit(code);
}

void EndRun() { FatalError("%s", ""); }

void EndIfInterrupted() {
  if (g_log.interrupt_noted && g_log.interrupt_noted()) EndRun();
}

void SetInterruptHooks(bool (*noted)(), int (*take)(), const char* (*name)(int signal),
                       void (*end_by)(int signal)) {
  g_log.interrupt_noted = noted;
  g_log.take_interrupt = take;
  g_log.interrupt_name = name;
  g_log.end_by_signal = end_by;
}

void OpenLog() {
  CloseLog();
  g_log.log = fopen(kLogName, "w");
  g_log.line_open = false;
  g_log.log_error = 0;
}

void CloseLog() {
  CloseLogFile();
  if (g_log.log_error == 0) return;
  int error = g_log.log_error;
  g_log.log_error = 0;
  LogMessage(kConsoleOnly, "Can't write %s, the log is incomplete: %s\n", kLogName,
             strerror(error));
}

const char* LogFileName() { return kLogName; }

void ForgetLog() {
  // Whatever it lost, the log goes.
  CloseLogFile();
  g_log.log_error = 0;
}

bool LogIsOpen() { return g_log.log != nullptr; }

void SetMirrorStream(FILE* stream) { g_log.mirror = stream; }

void SetConsoleHook(void (*before_console)(const char* text)) {
  g_log.before_console = before_console;
}

void SetMessageMark(const char* (*mark)(const char* format, const char* text)) {
  g_log.mark = mark;
}

void SetConsoleStream(FILE* stream) { g_log.console = stream; }

void AddEndOfRunHook(void (*hook)()) {
  for (int i = 0; i < g_log.end_of_run_count; i++)
    if (g_log.end_of_run[i] == hook) return;
  if (g_log.end_of_run_count < kMaxEndOfRunHooks) g_log.end_of_run[g_log.end_of_run_count++] = hook;
}
