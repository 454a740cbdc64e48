// Fuzz target: the web page's template filler, with collection names as
// other people's CSV file names give them.
//
// Input: a mode byte (collection count, -rTv, which collections are
// complete), then one line per collection name, then the template (any
// bytes, NUL bytes and overlong lines included).
//
// What must hold: the page is the template cut into pieces of at most 399
// bytes, each marker piece replaced by its rows and every other piece
// copied byte for byte; in the rows no '<', '>' or '"' comes from a name,
// every '&' begins an entity, the link text decodes to the collection's
// name, a link holds only letters, digits, "-._" and %-escapes, and the
// zip link decodes to the name of the CSV zip's file.
#include <ctype.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/names.h"
#include "database/collection.h"
#include "reports/html.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr size_t kPiece = 399;
constexpr size_t kLongestName = 60;

// The page that FillHtmlTemplate writes for |text|.
std::string Fill(const std::string& text) {
  char* page = nullptr;
  size_t page_size = 0;
  FILE* out = open_memstream(&page, &page_size);
  FUZZ_CHECK(out);
  FillHtmlTemplate(text, out);
  fclose(out);
  std::string result(page, page_size);
  free(page);
  return result;
}

std::string Decoded(const std::string& html) {
  static const char* const kEntities[][2] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}};
  std::string out;
  for (size_t i = 0; i < html.size();) {
    FUZZ_CHECK(html[i] != '<' && html[i] != '>' && html[i] != '"');
    if (html[i] != '&') {
      out += html[i++];
      continue;
    }
    bool known = false;
    for (const auto& entity : kEntities) {
      size_t n = strlen(entity[0]);
      if (html.compare(i, n, entity[0]) == 0) {
        out += entity[1];
        i += n;
        known = true;
        break;
      }
    }
    FUZZ_CHECK(known);
  }
  return out;
}

// Checks the link's characters; returns the file name it names.
std::string CheckLink(const std::string& href) {
  std::string name;
  for (size_t i = 0; i < href.size(); i++) {
    unsigned char c = href[i];
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_';
    if (plain) {
      name += static_cast<char>(c);
      continue;
    }
    FUZZ_CHECK(c == '%' && i + 2 < href.size() && isxdigit(href[i + 1]) &&
               isxdigit(href[i + 2]));
    name += static_cast<char>(strtol(href.substr(i + 1, 2).c_str(), nullptr, 16));
    i += 2;
  }
  return name;
}

// The CSV zip's name as the page links it, before the link is escaped.
std::string ZipName(const Collection* c) {
  std::string name = "M_" + std::string(c->name) + "_" + std::to_string(c->picture_count) + ".zip";
  SanitizeFileName(&name[0]);
  return name.c_str();
}

// Takes |text| at |*at|, which must be there.
void Expect(const std::string& rows, size_t* at, const char* text) {
  size_t n = strlen(text);
  FUZZ_CHECK(rows.compare(*at, n, text) == 0);
  *at += n;
}

// The text from |*at| up to |end|, which must follow.
std::string Until(const std::string& rows, size_t* at, const char* end) {
  size_t stop = rows.find(end, *at);
  FUZZ_CHECK(stop != std::string::npos);
  std::string text = rows.substr(*at, stop - *at);
  *at = stop + strlen(end);
  return text;
}

void CheckRows(const std::string& rows, bool complete) {
  size_t at = 0;
  for (int i = 0; i < g_db.collection_count; i++) {
    const Collection* c = g_db.collections[i];
    if ((c->have_count == c->picture_count) != complete) continue;
    Expect(rows, &at, "<TR><TD><A HREF=\"");
    // The link names the CSV zip, which is there.
    FUZZ_CHECK(CheckLink(Until(rows, &at, "\">")) == ZipName(c));
    FUZZ_CHECK(Decoded(Until(rows, &at, "</A></TD>")) == c->name);
    Until(rows, &at, "</TD>");
    if (complete) {
      Expect(rows, &at, "</TR>\n");
    } else if (rows.compare(at, 17, "<TD><CENTER><A HR") == 0) {
      Expect(rows, &at, "<TD><CENTER><A HREF=\"");
      CheckLink(Until(rows, &at, "\">"));
      Until(rows, &at, "</A></CENTER></TD></TR>\n");
    } else {
      Until(rows, &at, "</A></CENTER></TD></TR>\n");
    }
  }
  FUZZ_CHECK(at == rows.size());
}

bool IsMarker(const std::string& piece, const char* marker) {
  return piece == std::string(marker) + "\n" || piece == std::string(marker) + "\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  unsigned mode = TakeFuzzByte(&data, &size);
  FuzzGlobals globals;
  // A zip that ran anyway would find nothing on this search path.
  setenv("PATH", "", 1);
  g_settings.html_tables = mode & 8 ? 2 : 1;
  snprintf(g_run.start_text, sizeof g_run.start_text, "Tue Mar  5 09:07:00 2024\n");

  std::string input(reinterpret_cast<const char*>(data), size);
  int count = 1 + mode % 3;
  std::vector<Collection*> table;
  size_t at = 0;
  for (int i = 0; i < count; i++) {
    size_t end = input.find('\n', at);
    if (end == std::string::npos) end = input.size();
    std::string name = input.substr(at, std::min(end - at, kLongestName));
    at = std::min(end + 1, input.size());
    // File names hold no '/' and no NUL.
    for (char& ch : name) {
      if (ch == '/' || ch == 0) ch = '_';
    }
    Collection* c = NewCollection();
    c->name = mm_strdup(g_pool, name.c_str());
    c->csv_path = mm_strdup(g_pool, "none.csv");
    c->picture_count = 1 + i;
    c->have_count = mode & (16 << i) ? c->picture_count : i % 2;
    c->missing_count = c->picture_count - c->have_count;
    table.push_back(c);
    // Its CSV zip is there already: nothing is run.
    FILE* stub = fopen(ZipName(c).c_str(), "w");
    if (stub) fclose(stub);
  }
  g_db.collections = table.data();
  g_db.collection_count = count;
  std::string text = input.substr(at);

  std::string complete_rows = Fill("COMPLETE-TABLE\n");
  std::string incomplete_rows = Fill("INCOMPLETE-TABLE\n");
  CheckRows(complete_rows, true);
  CheckRows(incomplete_rows, false);

  std::string expected;
  for (size_t p = 0; p < text.size();) {
    size_t n = std::min(kPiece, text.size() - p);
    size_t line_end = text.find('\n', p);
    if (line_end != std::string::npos && line_end - p < n) n = line_end - p + 1;
    std::string piece = text.substr(p, n);
    p += n;
    if (IsMarker(piece, "CHANGE-DATE"))
      expected += g_run.start_text;
    else if (IsMarker(piece, "COMPLETE-TABLE"))
      expected += complete_rows;
    else if (IsMarker(piece, "INCOMPLETE-TABLE"))
      expected += incomplete_rows;
    else
      expected += piece;
  }
  FUZZ_CHECK(Fill(text) == expected);

  for (Collection* c : table) remove(ZipName(c).c_str());
  g_db.collections = nullptr;
  return 0;
}
