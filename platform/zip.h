// Info-ZIP's zip as a child process: for giving, started for each zip
// file and reading the names of the files to pack from a pipe, up to three
// at once; for the published zips, run with the names as arguments and
// waited for.
#ifndef MARIGOLD_PLATFORM_ZIP_H_
#define MARIGOLD_PLATFORM_ZIP_H_

// Clears the three slots (no child in any).  Call once before trading.
void ZipReset();
// The slot the next StartZip takes.
int ZipNextSlot();
// Starts "zip [-j] -@ [-q] name" (no -j with |keep_paths|, -q when |quiet|)
// in the next slot, after waiting for the child still in it; logs
// "Making Zipfile: %s\n" and deletes an old file of that name first.
// With |keep_paths| the names given to ZipAddName are stored under their
// relative names (see there).  Returns the slot, or -1 when zip cannot be
// started ("Can't start zip\n%s\n"); names added then go nowhere.
int StartZip(const char* zip_name, bool keep_paths, bool quiet);
// Hands |path| to the newest child.  With keep paths the file is stored
// under |stored_name| (a relative name such as "set1/a.jpg"), otherwise
// under its file name.  False when the name cannot be handed on (it holds
// a line end, or its stored name cannot be set up); a failed write into a
// child that has ended is not noticed here, it shows in WaitZip.
bool ZipAddName(const char* path, const char* stored_name);
// Ends the newest child's input.  False when closing fails.
bool ZipClosePipe();
// Waits for the child of |slot| (0 to 2), if any, and frees the slot.
// Returns its exit status (0 also for an empty slot); a status other than
// 0 is logged as "Error: Zip returned status %d\n".
int WaitZip(int slot);

// Runs "zip" with |args| (its arguments, ended by a null) and waits for it
// to end.  No shell sees the arguments; zip reads /dev/null as its input,
// so it never waits on the console.  What it prints goes to the log, and
// to the console only with -v (level 1).  Returns its exit status, logged as
// "Error: Zip returned status %d\n" when not 0, or -1 when zip cannot be
// started ("Can't start zip\n%s\n").
int RunZip(const char* const* args);

#endif  // MARIGOLD_PLATFORM_ZIP_H_
