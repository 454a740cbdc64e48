// Havelists: the pictures a collector has, as text ("have.txt") or in a
// binary form ("have.bin"), written from the database and read back.
#ifndef MARIGOLD_DATABASE_HAVELIST_H_
#define MARIGOLD_DATABASE_HAVELIST_H_

#include <stdint.h>
#include <stdio.h>

// The 31 characters that open a binary havelist (a zero byte follows).
extern const char kBinaryHavelistHeader[32];

// Writes "have.bin" (-Hb, -rHb) or "have.txt" in the current directory
// from every entry in state have; |mode| 2 adds the descriptions.  Ends the
// run when the file cannot be created.
void WriteHavelist(int mode);

// Marks every entry listed in the havelist |path| as have and sets bit
// |number| of the collections it supplied new pictures to; with -hb a text
// havelist is also written as NAME.bin.  Returns the number of entries
// newly set to have; 0 (logged) when the file cannot be read.
int ReadHavelist(const char* path, int number);

// One unsigned 32-bit value, least significant byte first.
void WriteBinaryInt(uint32_t value, FILE* stream);

#endif  // MARIGOLD_DATABASE_HAVELIST_H_
