// The gallery (--gallery): a static site that shows every collection as it
// stands on disk, with thumbnails of the pictures one has and the names of
// those one misses.
#ifndef MARIGOLD_REPORTS_GALLERY_H_
#define MARIGOLD_REPORTS_GALLERY_H_

#include <string>

// Writes the gallery into its directory (--gallery=DIR, by default
// "gallery/" in the report directory): index.html, one page per
// collection and the thumbnails in thumbs/, made only for pictures that
// have none yet.  Checks every collection on disk first unless |checked|
// (a report run has just done so).  A directory that cannot be made or a
// file that cannot be written ends the run; a picture that cannot be shown
// gets a tile saying why.
void WriteGallery(bool checked);

// Text for an HTML page, as element content or a quoted attribute: markup
// characters and quotes as entities, control bytes as U+FFFD, and bytes
// that are not UTF-8 read as Latin-1 (names of a single-byte code page).
std::string GalleryText(const char* text);
// A relative link to the path |target| from the directory |from| (both
// absolute, |from| ending in the separator), every byte outside the
// unreserved characters and '/' percent-encoded.
std::string GalleryLink(const char* from, const char* target);

#endif  // MARIGOLD_REPORTS_GALLERY_H_
