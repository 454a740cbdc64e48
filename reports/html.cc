// The web page for other collectors: the user's template with the tables
// of complete and incomplete collections filled in, each linking to a zip
// of its CSV, and one zip of the reports and the missing-file export.
#include "reports/html.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "core/pool.h"
#include "core/run.h"
#include "platform/fileops.h"
#include "platform/listing.h"
#include "platform/zip.h"

namespace {

// Template lines are handled in pieces of at most this many bytes.
constexpr size_t kPieceSize = 399;
// A template is a page, not a disk's worth of bytes: a larger one (a
// link to a device, say) is refused.
constexpr size_t kTemplateLimit = 16 << 20;

// The length of the piece of |text| at |at|: up to kPieceSize bytes,
// ending after a line feed if one comes first; 0 at the end.
size_t PieceLength(const std::string& text, size_t at) {
  size_t n = std::min(kPieceSize, text.size() - at);
  const void* line_end = memchr(text.data() + at, '\n', n);
  if (line_end) n = static_cast<size_t>(static_cast<const char*>(line_end) - text.data()) - at + 1;
  return n;
}

// A piece that is exactly |marker| and its line end.  A template saved with
// CR LF line ends keeps its markers.
bool IsMarker(const char* piece, size_t n, const char* marker) {
  size_t m = strlen(marker);
  if (n < m + 1 || memcmp(piece, marker, m) != 0) return false;
  if (n == m + 1) return piece[m] == '\n';
  return n == m + 2 && piece[m] == '\r' && piece[m + 1] == '\n';
}

// Collection names come from other people's CSV file names: as text of
// the page they must not open tags or entities.
std::string HtmlText(const char* text) {
  std::string out;
  for (const char* p = text; *p; p++) {
    switch (*p) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += *p;
    }
  }
  return out;
}

// A file name as a relative link: what the file-name cleaning leaves (':'
// could start a scheme, a backslash is a separator to browsers) is
// percent-encoded.
std::string UrlPath(const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                 (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string Sanitized(std::string name) {
  SanitizeFileName(&name[0]);
  // A UTF-8 character becomes a single '_': the name can end early.
  name.resize(strlen(name.c_str()));
  return name;
}

// A relative path that begins with '-' would reach zip as an option.
std::string ZipArgument(const std::string& path) {
  return path[0] == '-' ? "./" + path : path;
}

// Makes the zip |target| anew with |options| from |files|.  zip writes into
// a fresh directory beside the target and only a zip that ended well is
// renamed into place, so the target never holds half an archive.  The
// invocation is logged (with the target's own name) before it runs.  True
// when |target| is made.
bool ZipInto(const std::string& target, const std::vector<const char*>& options,
             const std::vector<std::string>& files) {
  std::string line = "zip";
  for (const char* option : options) line = line + " " + option;
  line += " " + ZipArgument(target);
  for (const std::string& file : files) line += " " + ZipArgument(file);
  LogMessage(kLogVerbose, "%s\n", line.c_str());

  char dir[4096];
  if (!MakeTemporaryDirectoryBeside(target.c_str(), dir, sizeof dir)) {
    LogMessage(kLogConsole, "Can't create a directory beside %s: %s\n", target.c_str(),
               SystemErrorText());
    return false;
  }
  std::string temp = std::string(dir) + "/" + FileNamePart(target.c_str());
  std::vector<std::string> arguments;
  for (const std::string& file : files) arguments.push_back(ZipArgument(file));
  std::vector<const char*> args(options.begin(), options.end());
  args.push_back(temp.c_str());
  for (const std::string& argument : arguments) args.push_back(argument.c_str());
  args.push_back(nullptr);

  // zip tells why it failed; a failure is logged by RunZip.
  bool made = RunZip(args.data()) == 0;
  if (made && !ReplaceFile(temp.c_str(), target.c_str())) {
    LogMessage(kLogConsole, "Can't replace %s: %s\n", target.c_str(), SystemErrorText());
    made = false;
  }
  if (!made) ForceDelete(temp.c_str());
  RemoveDirectory(dir);
  return made;
}

void WriteRows(FILE* out, bool complete) {
  const char* report_dir = g_options.report_dir;
  for (int i = 0; i < g_db.collection_count; i++) {
    const Collection* c = g_db.collections[i];
    if ((c->have_count == c->picture_count) != complete) continue;
    std::string zip = UrlPath(MakeCsvZip(c));
    std::string name = HtmlText(c->name);
    fprintf(out, "<TR><TD><A HREF=\"%s\">%s</A></TD><TD><CENTER>%d</CENTER></TD>",
            zip.c_str(), name.c_str(), c->picture_count);
    if (complete) {
      fputs("</TR>\n", out);
    } else if (c->missing_count == c->picture_count || g_options.html_tables == kFormVerbose) {
      fprintf(out, "<TD><CENTER>%d</A></CENTER></TD></TR>\n", c->missing_count);
    } else {
      std::string report = Sanitized(std::string(c->name) + ".txt");
      fprintf(out, "<TD><CENTER><A HREF=\"%s\">%d</A></CENTER></TD></TR>\n",
              UrlPath(report).c_str(), c->picture_count - c->have_count);
      std::string path = report_dir + report;
      if (!FileExists(path.c_str(), 0))
        LogMessage(kLogConsole, "Missing Report: %s\n", path.c_str());
    }
  }
}

void FillTemplate() {
  std::string template_path = std::string(g_options.report_dir) + "trade_tp.html";
  std::string page_path = std::string(g_options.report_dir) + "trade.html";
  std::string text;
  switch (ReadRegularFile(template_path.c_str(), kTemplateLimit, &text)) {
    case kRegularFileRead:
      break;
    case kRegularFileFailed:
      FatalError("Can't open %s for reading: %s", template_path.c_str(), SystemErrorText());
    case kNotRegularFile:
      FatalError("Can't open %s for reading: not a regular file", template_path.c_str());
    case kFileTooLarge:
      FatalError("Can't open %s for reading: larger than %zu MB", template_path.c_str(),
                 kTemplateLimit >> 20);
  }
  // The old page stands until the new one is complete.
  FILE* out = OpenOutputFile(page_path.c_str(), "writing");
  FillHtmlTemplate(text, out);
  CloseOutputFile(out);
}

// Every "*.txt" of the report directory (files only), sorted, and its
// "missing.csv".
std::vector<std::string> RequestFiles() {
  std::vector<std::string> files;
  minimem_buffer* pool = mm_create(16384, 1024);
  StringList* list = StringList::Create(pool, 64);
  std::string pattern = std::string(g_options.report_dir) + "*.txt";
  ListMatching(list, pattern.c_str(), true);
  for (int i = 0; i < list->count; i++) {
    const DirEntry* entry = reinterpret_cast<const DirEntry*>(list->items[i]);
    if (!entry->is_dir) files.push_back(entry->path);
  }
  mm_destroy(pool);
  std::sort(files.begin(), files.end());
  files.push_back(std::string(g_options.report_dir) + "missing.csv");
  return files;
}

void WriteRequestsZip() {
  std::string path = std::string(g_options.report_dir) + "requests.zip";
  LogMessage(kLogConsole, "Writing %s\n", path.c_str());
  // Made anew every run: when zip fails no older archive may stand in for it.
  if (!ZipInto(path, {"-9", "-j", "-q"}, RequestFiles())) ForceDelete(path.c_str());
}

}  // namespace

void FillHtmlTemplate(const std::string& text, FILE* out) {
  size_t n;
  for (size_t at = 0; (n = PieceLength(text, at)) > 0; at += n) {
    const char* piece = text.data() + at;
    if (IsMarker(piece, n, "CHANGE-DATE"))
      fputs(g_run.start_text, out);
    else if (IsMarker(piece, n, "COMPLETE-TABLE"))
      WriteRows(out, true);
    else if (IsMarker(piece, n, "INCOMPLETE-TABLE"))
      WriteRows(out, false);
    else
      fwrite(piece, 1, n, out);
  }
}

std::string MakeCsvZip(const Collection* c) {
  char count[16];
  snprintf(count, sizeof count, "%d", c->picture_count);
  std::string name = Sanitized(std::string("M_") + c->name + "_" + count + ".zip");
  std::string path = g_options.report_dir + name;
  // Never refreshed: a collection whose count changed gets a new name.
  if (FileExists(path.c_str(), 0)) return name;
  LogMessage(kLogConsole, "Creating Zip %s\n", path.c_str());
  ZipInto(path, {"-9", "-j"}, {c->csv_path});
  return name;
}

void WriteHtmlTables() {
  FillTemplate();
  WriteRequestsZip();
}
