// The progress line on a terminal.  It is drawn with a carriage return
// and erased with "erase to end of line" (blanks over it where the
// terminal takes no escape sequences), so that it never leaves text
// behind, and it is cut to the terminal's width, since a line that wraps
// could not be taken back.
#include "platform/progress.h"

#include <stdio.h>
#include <string.h>

#include "core/log.h"
#include "platform/terminal.h"

ProgressState g_progress = {-1, -1, nullptr, SteadyMicros, nullptr, 0, 0, 0, 0, 0, 0, 0,
                             false, true, "", -1, 0};

namespace {

// A quick task never shows a line; after that, new figures at most ten
// times a second.  A line an output line took away comes back at most a
// hundred times a second: a person sees it between slow files, and lines
// that scroll by fast cost no more than that.
constexpr int64_t kFirstDrawing = 200000;
constexpr int64_t kBetweenDrawings = 100000;
constexpr int64_t kBetweenRestorings = 10000;

bool LineWanted() {
  if (g_progress.terminal < 0) g_progress.terminal = StandardErrorIsTerminal() ? 1 : 0;
  return g_progress.terminal == 1;
}

// Output to a file or pipe cannot meet the line on the screen.
bool OutputOnScreen() {
  if (g_progress.output_terminal < 0)
    g_progress.output_terminal = StandardOutputIsTerminal() ? 1 : 0;
  return g_progress.output_terminal == 1;
}

FILE* Stream() { return g_progress.stream ? g_progress.stream : stderr; }

bool Escapes() {
  if (g_progress.escapes < 0) g_progress.escapes = TerminalTakesEscapes() ? 1 : 0;
  return g_progress.escapes == 1;
}

// Blanks over the columns of the line from the one at |from| on.
void BlankFrom(int from) {
  for (int i = from; i < g_progress.width; i++) fputc(' ', Stream());
}

void Erase() {
  if (!g_progress.shown) return;
  if (Escapes()) {
    fputs("\r\033[K", Stream());
  } else {
    fputc('\r', Stream());
    BlankFrom(0);
    fputc('\r', Stream());
  }
  fflush(Stream());
  g_progress.shown = false;
  g_progress.width = 0;
  NoteLineShown(0);
}

void Draw() {
  int width = static_cast<int>(strlen(g_progress.line));
  if (Escapes()) {
    fprintf(Stream(), "\r%s\033[K", g_progress.line);
  } else {
    fprintf(Stream(), "\r%s", g_progress.line);
    BlankFrom(width);
  }
  fflush(Stream());
  g_progress.shown = true;
  g_progress.width = width;
  NoteLineShown(width);
}

// Draws the line anew when it is time to, at |now|; otherwise puts back
// the line an output line took away.  False when neither is to be done.
bool Due(int64_t now) {
  if (!g_progress.output_at_line_start) return false;
  if (now - g_progress.start >= kFirstDrawing && now - g_progress.drawn >= kBetweenDrawings) {
    g_progress.drawn = now;
    g_progress.restored = now;
    return true;
  }
  if (!g_progress.shown && g_progress.line[0] && now - g_progress.restored >= kBetweenRestorings) {
    g_progress.restored = now;
    Draw();
  }
  return false;
}

void ShowCount(int64_t files) {
  if (!Due(g_progress.clock())) return;
  snprintf(g_progress.line, sizeof g_progress.line, "Counting files: %lld",
           static_cast<long long>(g_progress.counted_before + files));
  Draw();
}

// "1:02:03" or "2:03".
void FormatDuration(char* text, size_t size, int64_t seconds) {
  if (seconds >= 3600) {
    snprintf(text, size, "%lld:%02d:%02d", static_cast<long long>(seconds / 3600),
             static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  } else {
    snprintf(text, size, "%d:%02d", static_cast<int>(seconds / 60),
             static_cast<int>(seconds % 60));
  }
}

}  // namespace

void FormatProgress(char* line, size_t size, const char* task, int64_t done, int64_t files,
                    uint64_t bytes, int64_t elapsed, int columns) {
  double megabytes = static_cast<double>(bytes) / 1048576.0;
  double seconds = static_cast<double>(elapsed) / 1e6;
  char rate[32] = "-- MB/s";
  char left[32] = "--:--";
  if (done > 0 && seconds >= 0.1) {
    snprintf(rate, sizeof rate, "%.1f MB/s", megabytes / seconds);
    int64_t remaining = files > done ? files - done : 0;
    FormatDuration(left, sizeof left,
                   static_cast<int64_t>(seconds * static_cast<double>(remaining) /
                                        static_cast<double>(done) + 0.5));
  }
  snprintf(line, size, "%s: %lld of %lld files, %.1f MB, %s, %s left", task,
           static_cast<long long>(done), static_cast<long long>(files), megabytes, rate, left);
  size_t room = columns > 1 ? static_cast<size_t>(columns - 1) : 0;
  if (strlen(line) > room) line[room] = 0;
}

void CountProgressFiles(const char* dir, bool recurse, bool (*accept)(const char* name)) {
  if (!LineWanted()) return;
  if (!g_progress.task && g_progress.files == 0 && !g_progress.shown) {
    g_progress.start = g_progress.clock();
    g_progress.drawn = g_progress.start - kBetweenDrawings;
  }
  g_progress.counted_before = g_progress.files;
  g_progress.files += CountFiles(dir, recurse, accept, ShowCount);
}

void AddProgressFiles(int64_t files) {
  if (LineWanted()) g_progress.files += files;
}

int64_t ProgressFilesDone() { return g_progress.done; }

void StartProgress(const char* task) {
  if (!LineWanted()) return;
  g_progress.task = task;
  g_progress.done = 0;
  g_progress.bytes = 0;
  g_progress.start = g_progress.clock();
  g_progress.drawn = g_progress.start - kBetweenDrawings;
}

void StepProgress(uint32_t bytes) {
  EndIfInterrupted();
  if (!g_progress.task) return;
  g_progress.done++;
  g_progress.bytes += bytes;
  int64_t now = g_progress.clock();
  if (!Due(now)) return;
  FormatProgress(g_progress.line, sizeof g_progress.line, g_progress.task, g_progress.done,
                 g_progress.files, g_progress.bytes, now - g_progress.start, TerminalColumns());
  Draw();
}

void StopProgress() {
  Erase();
  g_progress.line[0] = 0;
  g_progress.task = nullptr;
  g_progress.files = 0;
  g_progress.done = 0;
  g_progress.bytes = 0;
}

void ClearProgressFor(const char* text) {
  if (!LineWanted() || !OutputOnScreen()) return;
  Erase();
  size_t length = strlen(text);
  if (length > 0) g_progress.output_at_line_start = text[length - 1] == '\n';
}
