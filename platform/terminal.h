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
