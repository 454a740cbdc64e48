// Damaged files: the JPEG end-marker repair, the repair of extra bytes
// appended behind a picture, and setting bad pictures aside.
#ifndef MARIGOLD_SORTING_REPAIR_H_
#define MARIGOLD_SORTING_REPAIR_H_

#include <stdint.h>

#include "database/collection.h"
#include "platform/listing.h"
#include "platform/safeio.h"

// True while the repairs may write the JPEG end marker: no -e switch given.
bool EndMarkerRepairsActive();

// Writes the JPEG end marker over bytes |size| - 2 and |size| - 1 of the
// file in memory when they are not the marker already and the repairs are
// active, and logs it.  Returns true when it changed the bytes (the caller
// then tries the identification again); false when it does not apply.
bool RepairEndMarker(SourceFile* file, uint32_t size);

// The extra-bytes repair on bytes in memory: true when the first
// |entry|->size of the |size| bytes at |data| are the entry's picture
// (with the JPEG end marker written over their last two while the repairs
// are active), which they are then left as; otherwise they are left as
// they were.
bool IsPictureWithExtraBytes(unsigned char* data, uint32_t size, const PictureEntry* entry);

// Handles a file that its size and CRC did not identify but whose name
// |run| (a slot of the name index) knows: sorts it again as a picture with
// junk appended when its first bytes are one, else saves it in the
// bad-pictures directory and deletes it as the switches say.  Failures are
// logged and leave the file in place.
void HandleDamagedFile(const char* path, const char* name, FileStamp stamp,
                       uint32_t size, int64_t run);

#endif  // MARIGOLD_SORTING_REPAIR_H_
