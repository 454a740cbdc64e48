// Folding, comparing and normalising names: the program's one notion of
// equal names.  Nothing here allocates.
#ifndef MARIGOLD_CORE_NAMES_H_
#define MARIGOLD_CORE_NAMES_H_

#include <stddef.h>

// The path separator, and the separator also accepted in directory values
// and in sub-directories that CSV files write with backslashes.
constexpr char kPathSeparator = '/';
constexpr char kAltSeparator = '\\';

extern unsigned char g_fold_table[256];  // filled once by BuildFoldTable
void BuildFoldTable();

// Upper-half bytes through the accent table; with |space_to_underscore|
// a resulting space becomes '_'.
unsigned char FoldChar(unsigned char c, bool space_to_underscore);
// -1, 0 or 1 over folded bytes.
int FoldedCompare(const char* a, const char* b);
// Position in |text| where a folded-equal tail begins, or null.
const char* FoldedSuffixMatch(const char* suffix, const char* text);
// Position in |text| behind a folded-equal prefix, or null.
const char* FoldedPrefixMatch(const char* prefix, const char* text);

void StrLower(char* text);
void StrUpper(char* text);
void LowerCaseName(char* name, bool extension_only);
void UpperCaseShortName(char* name);
void SanitizeFileName(char* name);
// Writes the matching key of |source| to |dest|; returns its terminator.
char* CollectionKey(char* dest, const char* source);
void FuzzyNormalize(char* text);

// Behind the last separator or ':'; the start when there is none.
const char* FileNamePart(const char* path);
char* FileNamePart(char* path);
// The three characters behind a dot that is fourth from the end, or null.
const char* ThreeLetterExtension(const char* name);
// Copy of |name| cut at its last '.', in a ring of five 250-byte buffers.
char* TempNameWithoutExtension(const char* name);
void CopyBytesTerminated(char* dest, const char* source, size_t n);
// Advances to the next CR, LF or zero byte.
const char* SkipToLineEnd(const char* cursor);

#endif  // MARIGOLD_CORE_NAMES_H_
