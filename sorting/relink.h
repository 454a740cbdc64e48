// Relinking collections that exist: a picture kept as separate identical
// files in several target directories becomes one file with several names
// (or clones sharing its blocks).
#ifndef MARIGOLD_SORTING_RELINK_H_
#define MARIGOLD_SORTING_RELINK_H_

// For every picture present (state have, as the check on disk left it) in
// several target directories on one file system: the files, grouped by
// size and CRC, are compared byte for byte, and each that equals the first
// of its kind is replaced by a hard link to it (--link=hard) or a clone of
// it (--link=reflink), through a temporary beside it and one rename; the
// replaced file goes to the wastebasket as a hard link.  Files that differ,
// or that changed while the run looked at them, are left and listed.  Ends
// with the count and the bytes freed.
void RelinkCollections();

#endif  // MARIGOLD_SORTING_RELINK_H_
