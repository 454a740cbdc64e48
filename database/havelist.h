// Havelists: the pictures a collector has, as text ("have.txt") or in a
// binary form ("have.bin"), written from the database and read back.
#ifndef MARIGOLD_DATABASE_HAVELIST_H_
#define MARIGOLD_DATABASE_HAVELIST_H_

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "core/options.h"

struct PictureEntry;

// The 31 characters that open a binary havelist (a zero byte follows).
extern const char kBinaryHavelistHeader[32];

// Writes "have.bin" (-Hb, -rHb) or "have.txt" in the current directory
// from every entry in state have; |mode| kFormVerbose (-Hv, -rHv) adds the
// descriptions.  Ends the
// run when the file cannot be created.
void WriteHavelist(int mode);

// Marks every entry listed in the havelist |path| as have and sets bit
// |number| of the collections it supplied new pictures to; with -hb a text
// havelist is also written as NAME.bin.  Returns the number of entries
// newly set to have; 0 (logged) when the file cannot be read.
int ReadHavelist(const char* path, int number);

// One picture of a havelist: size, CRC and, without a CRC, its name.
struct HavelistRecord {
  uint32_t size;
  uint32_t crc;
  const char* name;  // zero-terminated; only meaningful when crc is 0
};

// Reads the text or binary data of a havelist one record at a time.
struct HavelistReader {
  const char* path;            // for the messages
  const unsigned char* data;   // the file's bytes (text: zero behind them)
  size_t length;               // bytes of data
  size_t position;             // binary: next record
  const char* cursor;          // text: next line
  bool binary;
  // Binary: a size of 0xFFFFFFFF is taken as damage (bytes erased or
  // overwritten), not as a picture.  A partner's list is read so; the
  // user's own lists keep every size they were written with.
  bool erased_size_ends;
  int line;                    // text lines with content so far
  char name[kPathSize];        // text: copy of the name field
};

// Whether |length| bytes at |data| begin with the binary header.
bool IsBinaryHavelist(const unsigned char* data, size_t length);
// A reader of |length| bytes at |data|: binary when they begin with the
// header, else text, which must then be followed by a zero byte.
void StartHavelistReader(HavelistReader* reader, const char* path,
                         const unsigned char* data, size_t length);
// The next record; false at the end of the data.  Text lines without a
// size are logged and skipped.  Binary data that breaks off inside a
// record, a name without its zero byte, data without the end record and
// (with erased_size_ends) a size of 0xFFFFFFFF end the reading with one
// message.
bool NextHavelistRecord(HavelistReader* reader, HavelistRecord* record);
// The rule by which a record names an entry: the same size and CRC, or
// without a CRC the same name without extension.
bool HavelistRecordMatches(const HavelistRecord& record, const PictureEntry* e);

// One unsigned 32-bit value, least significant byte first.
void WriteBinaryInt(uint32_t value, FILE* stream);

#endif  // MARIGOLD_DATABASE_HAVELIST_H_
