// Damaged files: the JPEG end-marker repair, the repair of extra bytes
// appended behind a picture, and setting bad pictures aside.
#ifndef MARIGOLD_SORTING_REPAIR_H_
#define MARIGOLD_SORTING_REPAIR_H_

#include <stdint.h>

#include "platform/listing.h"

// Writes the JPEG end marker over the last two of |size| bytes at |data|
// when they are not the marker already and no -e switch was given.
// Returns true when it changed the bytes (the caller then tries again).
bool RepairEndMarker(unsigned char* data, uint32_t size);

// Handles a file that its size and CRC did not identify but whose name
// |run| (a slot of the name index) knows: sorts it again as a picture with
// junk appended when its first bytes are one, else saves it in the
// bad-pictures directory and deletes it as the switches say.  Failures are
// logged and leave the file in place.
void HandleDamagedFile(const char* path, const char* name, FileStamp stamp,
                       uint32_t size, int64_t run);

#endif  // MARIGOLD_SORTING_REPAIR_H_
