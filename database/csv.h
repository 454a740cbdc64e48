// CSV picture lists: the line splitter every line reader shares, the line
// count that sizes a picture table, the reader that fills one collection,
// and the canonical line that every CSV writer produces.
#ifndef MARIGOLD_DATABASE_CSV_H_
#define MARIGOLD_DATABASE_CSV_H_

#include <stdint.h>
#include <stdio.h>

#include "database/collection.h"

// Splits the next line at |*cursor| into at most |max_fields| fields.
// Blank lines before it are skipped.  Each field is given as start and
// length inside the text (not zero-terminated); a field quoted with '"'
// may hold separators.  Only commas separate when |whitespace_is_data|,
// else white space separates too.  With |last_takes_rest| the last
// permitted field runs to the line end.  Leaves |*cursor| behind the line.
// Returns the number of fields, 0 at the end of the text (a zero byte).
int SplitFields(const char** cursor, int max_fields, const char** starts,
                int* lengths, bool whitespace_is_data, bool last_takes_rest);

// Lines holding anything but white space, up to the zero byte.
int CountLines(const char* text);

// Fills the picture table of g_db.collections[number], which must hold
// CountLines(text) entries, and the collection's counts and flags.
// Invalid lines are logged and skipped.  Returns the number of entries
// stored without a CRC.
int ReadCsv(int number, const char* text);

// Writes |text| as one field that SplitFields gives back unchanged: in
// quotes when it holds a comma (or when |quote| asks for them).  Returns
// the number of bytes written.
int WriteCsvField(FILE* file, const char* text, bool quote = false);
// Writes the canonical CSV line: "%s,%u,%08X," and the description
// (nothing for the placeholder); name and description are written with
// WriteCsvField.
void WriteCsvLine(FILE* file, const char* name, uint32_t size, uint32_t crc,
                  const char* description);
void WriteCsvEntry(FILE* file, const PictureEntry* entry);

#endif  // MARIGOLD_DATABASE_CSV_H_
