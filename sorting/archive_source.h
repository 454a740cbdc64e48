// Archives in the source paths: the pictures inside a zip, 7z, rar or
// (compressed) tar file are sorted as if they were loose files in a
// directory named after the archive.
#ifndef MARIGOLD_SORTING_ARCHIVE_SOURCE_H_
#define MARIGOLD_SORTING_ARCHIVE_SOURCE_H_

#include "platform/listing.h"

// True when the scan hands the file |name| to SortArchive: it has an
// archive's name, and it is not itself of a picture extension of the run
// (a collection that lists zip files keeps them as files).
bool IsArchiveSource(const char* name);

// Sorts every picture member of the archive |path| (its time |stamp| for
// members without one).  Members that leave the archive (an absolute path,
// ".."), links, members over 4 GB and members whose name cannot be read
// are skipped with a message; with -R members in the archive's
// sub-directories are passed over.  An archive that cannot be read
// (damaged, encrypted, a bomb) is reported in one line and left alone; a
// zip read without its directory is sorted, said so, and never deleted.
// With -m the archive is deleted once every member in it is in place,
// through the same path as a moved file; otherwise a line for each member
// that stays and one line in all say what was sorted and what is left.
// Names from the archive are shown escaped (ShownName).
void SortArchive(const char* path, FileStamp stamp);

#endif  // MARIGOLD_SORTING_ARCHIVE_SOURCE_H_
