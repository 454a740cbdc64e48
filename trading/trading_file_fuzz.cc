// Fuzz target: the reader of a partner's trading file, over a small
// database of three collections that share picture names and sizes.
//
// What must hold for any bytes: the answer is -1 or a collection number;
// only the identified collection's entries are marked (every entry of
// another collection stays not mentioned, and nothing at all is marked
// without an identified collection); a mark is partner-has or
// partner-misses; and an entry is left not mentioned only when the
// document marked pictures of both kinds (counted per mark, so a picture
// listed twice may carry only the last of them).  The first byte picks -_ and -v.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "database/index.h"
#include "tests/fuzz/fuzz_support.h"
#include "trading/trading.h"

namespace {

struct Picture {
  int collection;
  const char* name;
  uint32_t size;
};

// Sun and Moon share a name and size; Sun and Star share a size; small
// pictures are found only by name.
const Picture kPictures[] = {
    {0, "P01.JPG", 12000},  {0, "P02.JPG", 13000},     {0, "MY_PIC.JPG", 14000},
    {0, "A.B.JPG", 15000},  {0, "SHORT.JPG", 500},     {1, "P01.JPG", 12000},
    {1, "MOON02.JPG", 13000}, {1, "SHORT.JPG", 500},   {2, "X.GIF", 14000},
    {2, "STAR_01.JPG", 99999},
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
  // Exactly the bytes, zero bytes included: a read past them is caught.
  unsigned char* bytes = static_cast<unsigned char*>(malloc(size ? size : 1));
  if (size) memcpy(bytes, data, size);
  int found = ReadTradingText(bytes, static_cast<uint32_t>(size));
  free(bytes);
  FUZZ_CHECK(found >= -1 && found < kCollections);
  for (int c = 0; c < kCollections; c++) {
    const Collection* collection = g_table[c];
    bool has = false, misses = false, unmentioned = false;
    for (int32_t i = 0; i < collection->picture_count; i++) {
      unsigned char state = collection->pictures[i].partner_state;
      if (c != found) {
        FUZZ_CHECK(state == kNotMentioned);
        continue;
      }
      FUZZ_CHECK(state == kPartnerHas || state == kPartnerMisses || state == kNotMentioned);
      has |= state == kPartnerHas;
      misses |= state == kPartnerMisses;
      unmentioned |= state == kNotMentioned;
    }
    if (unmentioned) FUZZ_CHECK(has || misses);
  }
  return 0;
}
