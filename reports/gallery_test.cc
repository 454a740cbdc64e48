// What the gallery's pages make of names: text that never becomes markup,
// and relative links that find the file from the gallery's directory.
#include "reports/gallery.h"

#include <gtest/gtest.h>

namespace {

TEST(GalleryText, MarkupQuotesControlBytesAndEncodings) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain name.jpg", "plain name.jpg"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"say \"cheese\" & 'smile'", "say &quot;cheese&quot; &amp; &#39;smile&#39;"},
      {"&amp;", "&amp;amp;"},
      {"tab\there\x7F", "tab\xEF\xBF\xBDhere\xEF\xBF\xBD"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},              // UTF-8 kept
      {"e\xCC\x81t\xC3\xA9", "e\xCC\x81t\xC3\xA9"},            // decomposed too
      {"\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},                      // Latin-1 read as such
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                        // overlong: bytes
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},            // surrogate: bytes
      {"\xF0\x9F\x8C\x85 sunset", "\xF0\x9F\x8C\x85 sunset"},  // beyond the BMP
      {"cut \xE2\x82", "cut \xC3\xA2\xC2\x82"},               // cut character
  };
  for (const Case& c : cases) EXPECT_EQ(GalleryText(c.in), c.out) << c.in;
}

TEST(GalleryLink, RelativeAndPercentEncoded) {
  struct Case {
    const char* from;
    const char* target;
    const char* link;
  } cases[] = {
      {"/home/u/gallery/", "/home/u/Sunset/a.jpg", "../Sunset/a.jpg"},
      {"/home/u/gallery/", "/home/u/gallery/thumbs/x.jpg", "thumbs/x.jpg"},
      {"/home/u/reports/gallery/", "/home/u/pics/Sunset/a.jpg", "../../pics/Sunset/a.jpg"},
      {"/srv/site/", "/mnt/pics/a.jpg", "../../mnt/pics/a.jpg"},
      // A directory level that only begins like the other is no common level.
      {"/home/u/gal/", "/home/u/gallery2/a.jpg", "../gallery2/a.jpg"},
      {"/g/", "/p/Sunset Beach/#1 ?x%.jpg", "../p/Sunset%20Beach/%231%20%3Fx%25.jpg"},
      {"/g/", "/p/\xC3\xA9t\xC3\xA9:<b>.jpg", "../p/%C3%A9t%C3%A9%3A%3Cb%3E.jpg"},
      {"/g/", "/p/a\"b'c&d\\e.jpg", "../p/a%22b%27c%26d%5Ce.jpg"},
  };
  for (const Case& c : cases) EXPECT_EQ(GalleryLink(c.from, c.target), c.link) << c.target;
}

}  // namespace
