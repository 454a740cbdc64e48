// Fuzz target: the reader of a partner's trading file, over a small
// database of three collections that share picture names and sizes.
//
// What must hold for any bytes: the answer is -1 or a collection number;
// only the identified collection's entries are marked (every entry of
// another collection stays not mentioned, and nothing at all is marked
// without an identified collection); a mark is partner-has or
// partner-misses; and an entry is left not mentioned only when the
// document marked pictures of both kinds (counted per mark, so a picture
// listed twice may carry only the last of them).  A havelist (text with
// the heading, the database form, binary) answers with the collections it
// touches, each once and in table order; only their entries are marked,
// and each of them ends with no entry left not mentioned.  The first byte
// picks -_ and -v, and whether the binary havelist header goes in front
// of the rest (so that the records behind it are explored).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "database/havelist.h"
#include "database/index.h"
#include "tests/fuzz/fuzz_support.h"
#include "trading/trading.h"

namespace {

struct Picture {
  int collection;
  const char* name;
  uint32_t size;
  uint32_t crc;
};

// Sun and Moon share a name and size (P01 also its CRC); Sun and Star
// share a size; small pictures are found in free-form documents only by
// name, in havelists by size and CRC or, without CRC, by name.
const Picture kPictures[] = {
    {0, "P01.JPG", 12000, 0x1234ABCD},   {0, "P02.JPG", 13000, 0x00000013},
    {0, "MY_PIC.JPG", 14000, 0},         {0, "A.B.JPG", 15000, 0x15},
    {0, "SHORT.JPG", 500, 0x500},        {1, "P01.JPG", 12000, 0x1234ABCD},
    {1, "MOON02.JPG", 13000, 0x00000031}, {1, "SHORT.JPG", 500, 0},
    {2, "X.GIF", 14000, 0x14},           {2, "STAR_01.JPG", 99999, 0x99999},
};
const char* const kNames[] = {"Sun", "Moon", "Star"};
constexpr int kCollections = 3;

Collection* g_table[kCollections];

void BuildDatabase() {
  g_db.collections = g_table;
  for (int c = 0; c < kCollections; c++) {
    Collection* collection = NewCollection();
    collection->name = mm_strdup(g_pool, kNames[c]);
    collection->key = mm_strdup(g_pool, kNames[c]);
    collection->target_dir = mm_strdup(g_pool, "/nonexistent/");
    collection->number = c;
    int count = 0;
    for (const Picture& p : kPictures) count += p.collection == c;
    collection->pictures = static_cast<PictureEntry*>(
        mm_alloc_aligned(g_pool, sizeof(PictureEntry) * static_cast<size_t>(count)));
    int i = 0;
    for (const Picture& p : kPictures) {
      if (p.collection != c) continue;
      PictureEntry& e = collection->pictures[i++];
      e = PictureEntry{};
      e.size = p.size;
      e.crc = p.crc;
      e.file_name = mm_strdup(g_pool, p.name);
      e.description = mm_strdup(g_pool, "?");
      e.collection = static_cast<uint16_t>(c);
      e.state = kMissing;
      e.partner_state = kNotMentioned;
    }
    collection->picture_count = count;
    collection->name_width = 8;
    g_table[c] = collection;
    g_db.collection_count++;
    g_db.total_pictures += count;
  }
  BuildPictureIndex();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzGlobals globals;
  UseJpgExtensionOnly();
  unsigned mode = TakeFuzzByte(&data, &size);
  g_settings.keep_names = mode & 1;
  g_settings.verbose = (mode >> 1) & 1;
  BuildDatabase();
  std::string file;
  if (mode & 4) file.assign(kBinaryHavelistHeader, 32);
  file.append(reinterpret_cast<const char*>(data), size);
  // Exactly the bytes, zero bytes included: a read past them is caught.
  unsigned char* bytes = static_cast<unsigned char*>(malloc(file.size() ? file.size() : 1));
  memcpy(bytes, file.data(), file.size());
  int found = ReadTradingText("fuzz", bytes, static_cast<uint32_t>(file.size()));
  free(bytes);
  FUZZ_CHECK(found >= -1 && found < kCollections);
  bool havelist = TradingItemIsHavelist();
  bool traded[kCollections] = {};
  if (havelist) {
    int count = 0;
    for (int n = found, previous = -1; n >= 0; n = NextHavelistCollection()) {
      FUZZ_CHECK(n > previous && n < kCollections);
      previous = n;
      traded[n] = true;
      count++;
    }
    FUZZ_CHECK(count == HavelistCollectionCount());
    FUZZ_CHECK(NextHavelistCollection() == -1);
  } else if (found >= 0) {
    traded[found] = true;
  }
  for (int c = 0; c < kCollections; c++) {
    const Collection* collection = g_table[c];
    bool has = false, misses = false, unmentioned = false;
    for (int32_t i = 0; i < collection->picture_count; i++) {
      unsigned char state = collection->pictures[i].partner_state;
      if (!traded[c]) {
        FUZZ_CHECK(state == kNotMentioned);
        continue;
      }
      FUZZ_CHECK(state == kPartnerHas || state == kPartnerMisses || state == kNotMentioned);
      has |= state == kPartnerHas;
      misses |= state == kPartnerMisses;
      unmentioned |= state == kNotMentioned;
    }
    if (unmentioned) FUZZ_CHECK(has || misses);
    // A havelist's pictures are had, all others of its collections missed.
    if (havelist && traded[c]) FUZZ_CHECK(has && !unmentioned);
  }
  return 0;
}
