// --dry-run: the whole run without a change on disk.  Every change the
// file-system services would make is planned in an overlay in memory
// instead (a file that would exist, one that would be gone, a directory
// that would be made) and journaled as planned; every look at the disk
// consults the overlay first, so that later decisions of the run come out
// as in the real run.
#ifndef MARIGOLD_PLATFORM_DRYRUN_H_
#define MARIGOLD_PLATFORM_DRYRUN_H_

// Turns the dry run on (for the rest of the process) or off.
void SetDryRun(bool on);
bool DryRun();

#endif  // MARIGOLD_PLATFORM_DRYRUN_H_
