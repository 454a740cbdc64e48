// Running an outside program and waiting for it, and a private place
// beside a file for a program that writes that file itself.
#ifndef MARIGOLD_PLATFORM_PROCESS_H_
#define MARIGOLD_PLATFORM_PROCESS_H_

#include <stddef.h>

// Starts |argv|[0], looked for on the search path, with the arguments of
// |argv| (ended by a null) and waits for it to end.  No shell sees the
// arguments; the child reads /dev/null as its input and shares the
// console.  Returns its exit status (0 to 255), 128 plus the signal
// number when a signal ended it, or -1 when it could not be started (the
// error kept for SystemErrorText).
int RunProgram(const char* const* argv);

// Makes a fresh empty directory beside |path| (in the directory |path|
// names a file of) and writes its full name, without a trailing
// separator, into |dir|.  False with the error kept.
bool MakeTemporaryDirectoryBeside(const char* path, char* dir, size_t size);
// Removes an empty directory.  False with the error kept.
bool RemoveDirectory(const char* dir);
// Renames |from| to |to| in one step, replacing a file of that name.
// False with the error kept (nothing changed then).
bool ReplaceFile(const char* from, const char* to);

#endif  // MARIGOLD_PLATFORM_PROCESS_H_
