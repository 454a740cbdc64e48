// Trading: reading a partner's trading files, the trading lists, and
// giving pictures by copying them or packing them into zip files.
// FindPictureSource is also what the model collections copy from.
#ifndef MARIGOLD_TRADING_TRADING_H_
#define MARIGOLD_TRADING_TRADING_H_

#include <stddef.h>
#include <stdint.h>

#include "core/pool.h"
#include "database/collection.h"

struct TradingState {
  StringList* items;  // trading files (full paths), or with -tw collection names
  bool named_after_collections;  // see NameListsAfterCollections
};
extern TradingState g_trading;

// Builds the trading items from the names behind the config file: with
// -tw the names themselves, otherwise every file matching each name (wild
// cards, a leading '~').  None at all is fatal ("no reports found for
// trading").  Several items give every list and zip a name holding its
// collection's name (-tA, -tO, -tG).
void CollectTradingFiles(const StringList* names);

// The rule of several trading items: every list, zip and need list gets
// a name holding its collection's name (-tA, -tO, -tG), from now on.
void NameListsAfterCollections();
// The list and naming settings of the run: as -ta/-tA, -to/-tO and -tG
// give them, raised once NameListsAfterCollections was called.
int AskListMode();
int OfferListMode();
bool GiveNamesWithCollection();

// Reads one trading item: finds its collection from the pictures it names
// and sets the partner state of that collection's entries (partner has,
// partner misses; the pictures it does not mention by the rules of the
// document's kind).  Returns the collection's number, or -1 (logged) when
// the file cannot be read or names no known collection.  A havelist (text
// with the heading of -H, the database form of -rHs, or binary) marks
// every entry it names, of any size and collection, partner-has; the
// answer is then the first collection it touches, as NextHavelistCollection
// gives it.
int ReadTradingItem(const char* item);
// The reading of a trading file's |length| bytes at |data| (any bytes);
// |item| names it in messages.
int ReadTradingText(const char* item, const unsigned char* data, uint32_t length);

// Whether the item read last is a havelist, and how many collections it
// touches.
bool TradingItemIsHavelist();
int HavelistCollectionCount();
// The next collection, in table order, that the havelist read last
// touches: identified (logged), its pictures not mentioned set to partner
// misses.  -1 after the last.
int NextHavelistCollection();

// Trades with every item in turn: the ask, offer and missing lists, the
// giving by copy or zip, and the need list that replaces the partner's
// file.
void RunTrading();

// The path of an existing file that holds |entry|'s picture: its place in
// the collection's target directory, else the first -ds directory holding
// it (directly or below the collection's name), always with exactly the
// entry's size.  The first lookup of a run that gets as far as the -ds
// directories reports those that do not exist and leaves them out from
// then on.  Returns a process-wide buffer the next call overwrites, or
// null when there is no such file.
const char* FindPictureSource(const PictureEntry* entry);

// Forgets what the lookups of a run have learnt (the -ds check).  A run
// starts without it; tests call it between runs.
void ResetTradingState();
// The same, for the items, the reading of an item and the giving too
// (the unit tests call it between tests).
void ResetAllTradingState();
// Its parts: the items and the reader; the giving.
void ResetTradingReader();
void ResetGiveState();

#endif  // MARIGOLD_TRADING_TRADING_H_
