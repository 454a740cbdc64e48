// The terminal behind standard error, a steady clock, and a quick count of
// the files under a directory: what the progress line needs.
#ifndef MARIGOLD_PLATFORM_TERMINAL_H_
#define MARIGOLD_PLATFORM_TERMINAL_H_

#include <stdint.h>

// True when standard error is a terminal.
bool StandardErrorIsTerminal();
bool StandardOutputIsTerminal();
// Columns of the terminal behind standard error; 80 when it cannot say.
int TerminalColumns();
// False for a terminal that takes no escape sequences: TERM unset, empty
// or "dumb".
bool TerminalTakesEscapes();

// SIGINT and SIGTERM (unless the run was started ignoring them) are only
// noted from here on, for the main thread to end the run at its next
// message or file (TakeInterrupt).  A second one, or a run that does not
// take the first within a second, ends at once: the progress line erased
// (NoteLineShown), the signal raised again with its default action.
void CatchInterrupts();
// On the main thread, once: the signal noted, else 0.  The one-second
// limit stops.
int TakeInterrupt();
// Whether a signal is noted that TakeInterrupt would give.
bool InterruptNoted();
// "SIGINT" or "SIGTERM".
const char* InterruptName(int signal);
// Ends the process by |signal| with its default action, so that the
// parent sees how it ended (a shell: 130 for SIGINT, 143 for SIGTERM).
[[noreturn]] void EndBySignal(int signal);
// Columns of the progress line on the screen (0: none), for an end that
// cannot wait for the main thread to erase it.
void NoteLineShown(int columns);
// Microseconds of a clock that never goes back.
int64_t SteadyMicros();
// A console that goes away (the reader of a pipe ends, as "| head" does)
// must not end the run: writes to it fail quietly from now on.  The zip
// children get the default back.
void IgnoreBrokenPipes();

// Counts the regular files under |dir| (into sub-directories with
// |recurse|, never through a linked directory) whose names |accept|
// takes.  Reads names only, so that it costs a small part of a listing;
// |counted|, when not null, gets the count so far after each directory.
int64_t CountFiles(const char* dir, bool recurse, bool (*accept)(const char* name),
                   void (*counted)(int64_t files));

#endif  // MARIGOLD_PLATFORM_TERMINAL_H_
