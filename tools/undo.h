// --runs and --undo over the journals that runs leave (platform/journal.h).
#ifndef MARIGOLD_TOOLS_UNDO_H_
#define MARIGOLD_TOOLS_UNDO_H_

#include <stdint.h>

// Takes back the changes of one run of |cwd|: the journal |run| (a file
// name in |runs_dir| or a path), or without it the newest run of |cwd|
// that is neither an undo nor undone already.  Newest change first: a
// renamed file goes back, a deleted one is copied back from the target or
// wastebasket copy whose size and CRC-32 the journal gives, what the run
// created is removed; whatever changed since the run is left and listed.
// Records that name a path outside the journal's directories, or that
// cannot be read, are refused.  |start_journal| is called, with the
// journal's file name, before the first change: the undo is journaled
// too.  True when everything was taken back.
bool UndoRun(const char* runs_dir, const char* cwd, const char* run,
             void (*start_journal)(const char* undone));

// Prints the recent runs of |cwd| (newest first): time, command, counts of
// writes, moves and deletions, and whether each was undone or can no
// longer be undone in full.
void ListRuns(const char* runs_dir, const char* cwd);

// Removes the files of the wastebasket |dir| that were put there more
// than |days| days before |now| (by the time their name last changed),
// each through the file-system services, so that the run is journaled.
// Returns the number removed.
int EmptyWastebasket(const char* dir, int days, int64_t now);

#endif  // MARIGOLD_TOOLS_UNDO_H_
