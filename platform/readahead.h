// Reading ahead: a few reader threads open, read and checksum the next
// files of a listing while the main thread identifies and writes the
// current one.  The main thread takes each result in listing order
// through OpenSourceFile (safeio.h), which answers exactly as a read of
// its own would: same bytes, same messages, at the same moment.  Reader
// threads only read and checksum; everything else stays on the main
// thread.
#ifndef MARIGOLD_PLATFORM_READAHEAD_H_
#define MARIGOLD_PLATFORM_READAHEAD_H_

#include <stddef.h>
#include <stdint.h>

// Continues a checksum over |length| more bytes (|sum| is 0 to start).
typedef uint32_t (*ReadAheadChecksum)(uint32_t sum, const void* bytes, size_t length);

// Turns reading ahead on with |checksum| computed as the blocks of each
// file arrive.  The number of readers comes from the number of cores (at
// most 4), or from the environment's MARIGOLD_READERS (0 = every file is
// read on the main thread, the single-threaded path kept for debugging).
// Call it before the requests of a listing, from the main thread only; it
// looks at the setting again each time.  The readers start on the first
// request.
void EnableReadAhead(ReadAheadChecksum checksum);
// Reader threads reading ahead; 0 when reading ahead is off.
int ReadAheadReaders();
// True when one more request of |size| bytes fits: a free buffer, and not
// too many bytes in flight.
bool ReadAheadHasRoom(uint32_t size);
// True when at least half of the buffers are free: requests go in
// batches, so that sleeping readers are woken once per batch.
bool ReadAheadWantsMore();
// Asks for |path|, |size| bytes in the listing, to be read ahead.  Only
// when ReadAheadHasRoom said so.  The readers start on StartReadAhead.
void RequestReadAhead(const char* path, uint32_t size);
// Wakes the readers for the requests made since the last call.
void StartReadAhead();
// For tests: wakes the readers and waits until no request waits for one.
void WaitForReadAhead();
// The main thread is done with |path|: a result for it that was not taken
// (the file needed no reading after all), and what was asked for before
// it, are thrown away.
void PassReadAhead(const char* path);
// Throws away every request and result not yet taken (the end of a
// listing).  Results taken stay valid until CloseSourceFile.
void CancelReadAhead();

#endif  // MARIGOLD_PLATFORM_READAHEAD_H_
