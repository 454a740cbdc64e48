// Folding, comparing and normalising names: the program's one notion of
// equal names.  Nothing here allocates.
#ifndef MARIGOLD_CORE_NAMES_H_
#define MARIGOLD_CORE_NAMES_H_

#include <stddef.h>

// The path separator, and the separator also accepted in directory values
// and in sub-directories that CSV files write with backslashes.
constexpr char kPathSeparator = '/';
constexpr char kAltSeparator = '\\';
constexpr int kPathSize = 250;  // every path and directory buffer

// The program's one notion of an ASCII digit and of white space (blank,
// tab, line feed, vertical tab, form feed, carriage return); every other
// byte, UTF-8 ones included, is neither, whatever the locale says.
constexpr bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

extern unsigned char g_fold_table[256];  // filled once by BuildFoldTable
void BuildFoldTable();

// Upper-half bytes through the accent table; with |space_to_underscore|
// a resulting space becomes '_'.
unsigned char FoldChar(unsigned char c, bool space_to_underscore);
// -1, 0 or 1 over folded bytes (folded characters in UTF-8 names).
int FoldedCompare(const char* a, const char* b);
// Position in |text| where a folded-equal tail begins, or null.
const char* FoldedSuffixMatch(const char* suffix, const char* text);
// Position in |text| behind a folded-equal prefix, or null.
const char* FoldedPrefixMatch(const char* prefix, const char* text);

void StrLower(char* text);
void StrUpper(char* text);
void LowerCaseName(char* name, bool extension_only);
void UpperCaseShortName(char* name);
// Every byte but letters, digits, '-', ':', '.' and the separators
// becomes '_' (one for a whole UTF-8 character).
void SanitizeFileName(char* name);
// Writes the matching key of |source| to |dest|; returns its terminator.
char* CollectionKey(char* dest, const char* source);
// Lower case, '_' to space, other bytes through FoldChar without the
// underscore flag; a UTF-8 text gets FoldNameChars' rule, so it may grow
// shorter.
void FuzzyNormalize(char* text);

// UTF-8 names.  A text that is valid UTF-8 is read by characters: a
// character of U+00C0-U+00FF folds, compares and normalises like the
// ISO 8859-1 byte it encodes (its plain letter), one of U+0080-U+00BF
// like a space (none is a letter there), a longer one only equals itself
// and its other letter case, and no sequence is ever split; comparing and
// hashing read the text composed (ComposeName).  Other texts keep the single-byte rules.  Upper-
// and lower-casing touch ASCII letters only, in either kind of text.
bool IsUtf8Text(const char* text, size_t length);
// Code points of a valid UTF-8 text, else bytes.
int TextCharacters(const char* text);
// Columns |text| takes on a terminal: a wide (CJK, emoji) character two,
// a combining mark none, others one; a text that is not UTF-8 one a byte.
int DisplayWidth(const char* text);
// The printf width ("%*s") that makes |text| take |width| columns; a
// negative width aligns it to the left.
int PadWidth(const char* text, int width);
// The length of |text| (|length| bytes) cut to at most |limit| bytes on a
// character boundary.
size_t CharacterCut(const char* text, size_t length, size_t limit);
// FoldChar over |length| bytes from |in| into |out| (which may be |in|);
// in a UTF-8 text a Latin-1 character becomes the one byte FoldChar makes
// of its byte and longer characters stay.  Returns the bytes written.
size_t FoldNameChars(char* out, const char* in, size_t length, bool space_to_underscore);
// A name from another person's file (an archive member, an archive or a
// trading file) as messages show it: every control character (C0, DEL,
// C1; in a text that is not UTF-8 the bytes 0x80-0x9F) written as \xHH,
// one per byte, so that no name reaches the terminal or the log as a
// command or a line break.  |text| itself when it holds none; otherwise a
// buffer of a ring of four (valid until the fourth call after), a text too
// long for it cut with "...".
const char* ShownName(const char* text);

// Names compare and hash in their composed form (Unicode NFC), so that a
// name written decomposed ("e" and U+0301, as macOS and some archives
// write it) equals the one a CSV spells with U+00E9.  True when the
// |*length| bytes at |in| are UTF-8 that composes to other bytes: those go
// to |out| (which may be |in|; no terminator) and their count to |*length|.
// False, with nothing written, for a text composed already, one that is no
// UTF-8 or longer than kComposeLimit bytes, or one whose composed form
// would be longer (a few characters that composition never makes): each
// stands for itself.  Names of ASCII and Latin-1 characters only never
// reach the library.
constexpr size_t kComposeLimit = 1024;
bool ComposeName(char* out, const char* in, size_t* length);

// The file-name part of a path: behind the last separator, the start when
// there is none.  A ':' is an ordinary character of a name: on Linux a
// file may be called "x:Sun_1.csv", and there are no drive letters to
// take off, so cutting at it would name a file that is not on disk.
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
