// --runs and --undo over the journals that runs leave (platform/journal.h).
#ifndef MARIGOLD_TOOLS_UNDO_H_
#define MARIGOLD_TOOLS_UNDO_H_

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

#endif  // MARIGOLD_TOOLS_UNDO_H_
