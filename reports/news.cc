// Helps fetch missing pictures from newsgroups: subject filters for the
// News Agent newsreader, and the check of an exported postings list.
#include "reports/news.h"

#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "core/pool.h"
#include "database/collection.h"
#include "platform/fileops.h"
#include "platform/listing.h"
#include "reports/report.h"

// The keys of the open pictures as an Aho-Corasick automaton over their
// distinct texts, so that each subject is read once however many keys
// there are.  Nodes are numbered in the order they were made; 0 is the
// root.
struct NewsMatcher {
  std::vector<int32_t> key_text;     // per key: its text
  std::vector<int32_t> text_keys;    // key numbers grouped by text, ascending
  std::vector<int32_t> text_begin;   // per text: its first key in text_keys
  std::vector<int32_t> text_open;    // per text: its first open key in text_keys
  std::vector<int32_t> text_end;     // per text: behind its keys in text_keys
  int32_t empty_text;                // the text "" (in every subject), or -1
  std::vector<int32_t> edge_begin;   // per node: its first edge; one more entry
  std::vector<unsigned char> edge_byte;  // the edges of each node by byte
  std::vector<int32_t> edge_node;    // where each edge leads
  std::vector<int32_t> fail;         // node of the longest proper suffix
  std::vector<int32_t> terminal;     // text that ends at the node, or -1
  std::vector<int32_t> next_terminal;  // nearest node with a text on the
                                       // fail chain (the node left out), or -1
  int32_t root_edge[256];            // the root's edges by byte, -1 for none
  std::vector<char> subject_key;     // MatchPosting's key of a subject
};

namespace {

constexpr int kFilterLimit = 29000;       // bytes the newsreader takes per filter
constexpr int kFilterHeadLength = 10;     // "subject: ("
constexpr int kSeparatorLength = 4;       // " or\n"

int32_t Child(const NewsMatcher* m, int32_t node, unsigned char byte) {
  if (node == 0) return m->root_edge[byte];
  for (int32_t e = m->edge_begin[node]; e < m->edge_begin[node + 1]; e++) {
    if (m->edge_byte[e] == byte) return m->edge_node[e];
    if (m->edge_byte[e] > byte) break;
  }
  return -1;
}

std::string WithoutExtension(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Old filters go first, so no part of a longer earlier filter remains.
void DeleteOldFilters(const char* dir) {
  minimem_buffer* pool = mm_create(16384, 1024);
  StringList* list = StringList::Create(pool, 64);
  std::string pattern = std::string(dir) + "filter*.txt";
  ListMatching(list, pattern.c_str(), true);
  for (int i = 0; i < list->count; i++) {
    const DirEntry* entry = reinterpret_cast<const DirEntry*>(list->items[i]);
    if (!entry->is_dir) ForceDelete(entry->path);
  }
  mm_destroy(pool);
}

std::string FilterPath(const char* dir, char kind, const char* name, int count) {
  char tail[32];
  snprintf(tail, sizeof tail, "_%d.txt", count);
  return std::string(dir) + "filter" + kind + "_" + name + tail;
}

// Takes part in the filters: incomplete, and active unless -rA.
bool FilterSelected(const Collection* c) {
  return c->have_count < c->picture_count && (!c->inactive || g_options.report_all);
}

}  // namespace

void OpenFilter(FilterFile* filter, const std::string& path) {
  filter->base_name = path;
  filter->stream = OpenOutputFile(path.c_str(), "writing");
  fputs("subject: (", filter->stream);
  filter->first_term = true;
  filter->part_count = 1;
  filter->byte_count = 0;
}

void CloseFilter(FilterFile* filter) {
  fputs(")\n", filter->stream);
  CloseOutputFile(filter->stream);
  filter->stream = nullptr;
}

void AddFilterTerm(FilterFile* filter, const char* name, uint32_t size) {
  char number[16] = "";
  if (size != 0) snprintf(number, sizeof number, "%u", size);
  std::string term = size == 0 ? std::string("\"") + name + "\""
                               : std::string("(\"") + name + "\" and " + number + ")";
  int length = static_cast<int>(term.size());
  // A part without a term stays open: splitting it would only leave an
  // empty filter behind.
  if (length + kSeparatorLength + filter->byte_count > kFilterLimit && !filter->first_term) {
    CloseFilter(filter);
    std::string stem = WithoutExtension(filter->base_name);
    if (filter->part_count == 1)
      MoveFile(filter->base_name.c_str(), (stem + "_part01.txt").c_str());
    filter->part_count++;
    char part[32];
    snprintf(part, sizeof part, "_part%02d.txt", filter->part_count);
    filter->stream = OpenOutputFile((stem + part).c_str(), "writing");
    fputs("subject: (", filter->stream);
    filter->first_term = true;
    filter->byte_count = kFilterHeadLength;
  }
  if (filter->first_term) {
    filter->first_term = false;
  } else {
    fputs(" or\n", filter->stream);
    filter->byte_count += kSeparatorLength;
  }
  fwrite(term.data(), 1, term.size(), filter->stream);
  filter->byte_count += length + 1;
}

void WriteNewsFilters() {
  LogMessage(kLogConsole, "Writing filters for News Agent...\n");
  const char* dir = g_options.news_dir;
  if (*dir) MakeDirectories(dir);
  DeleteOldFilters(dir);

  const ReportTotals& totals = g_reports.totals;
  int all_count = totals.missing_files + totals.incorrect_files;
  FilterFile all_a, all_b;
  OpenFilter(&all_a, FilterPath(dir, 'A', "ALL", all_count));
  OpenFilter(&all_b, FilterPath(dir, 'B', "ALL", all_count));
  for (int i = 0; i < g_db.collection_count; i++) {
    const Collection* c = g_db.collections[i];
    if (!FilterSelected(c)) continue;
    int count = c->missing_count + c->wrong_count;
    FilterFile own_a, own_b;
    OpenFilter(&own_a, FilterPath(dir, 'A', c->name, count));
    OpenFilter(&own_b, FilterPath(dir, 'B', c->name, count));
    for (int32_t j = 0; j < c->picture_count; j++) {
      const PictureEntry* e = &c->pictures[j];
      if (e->state == kHave) continue;
      std::string name = WithoutExtension(e->file_name);
      AddFilterTerm(&all_a, name.c_str(), 0);
      AddFilterTerm(&own_a, name.c_str(), 0);
      AddFilterTerm(&all_b, name.c_str(), e->size);
      AddFilterTerm(&own_b, name.c_str(), e->size);
    }
    CloseFilter(&own_a);
    CloseFilter(&own_b);
  }
  CloseFilter(&all_a);
  CloseFilter(&all_b);
}

size_t NewsKey(char* dest, const char* text, size_t n) {
  size_t length = 0;
  for (size_t i = 0; i < n; i++) {
    if (text[i] == ' ') continue;
    char one[2] = {text[i], 0};
    FuzzyNormalize(one);
    dest[length++] = one[0];
  }
  return length;
}

NewsMatcher* BuildNewsMatcher(const char* const* keys, int count) {
  NewsMatcher* m = new NewsMatcher;
  std::vector<int32_t> order(count);
  for (int i = 0; i < count; i++) order[i] = i;
  std::sort(order.begin(), order.end(), [keys](int32_t a, int32_t b) {
    int c = strcmp(keys[a], keys[b]);
    return c != 0 ? c < 0 : a < b;
  });

  // Texts in sorted order, and the trie grown along them: the nodes of the
  // previous text's path stay on |path| as far as the texts agree.
  m->key_text.assign(count, -1);
  m->empty_text = -1;
  m->terminal.push_back(-1);
  std::vector<int32_t> edge_parent;
  std::vector<int32_t> path = {0};
  const char* previous = nullptr;
  for (int i = 0; i < count; i++) {
    const char* text = keys[order[i]];
    if (!previous || strcmp(previous, text) != 0) {
      int32_t id = static_cast<int32_t>(m->text_begin.size());
      m->text_begin.push_back(i);
      m->text_end.push_back(i);
      size_t common = 0;
      if (previous)
        while (previous[common] && previous[common] == text[common]) common++;
      path.resize(common + 1);
      for (size_t d = common; text[d]; d++) {
        int32_t node = static_cast<int32_t>(m->terminal.size());
        m->terminal.push_back(-1);
        edge_parent.push_back(path.back());
        m->edge_byte.push_back(static_cast<unsigned char>(text[d]));
        m->edge_node.push_back(node);
        path.push_back(node);
      }
      if (text[0] == 0)
        m->empty_text = id;
      else
        m->terminal[path.back()] = id;
      previous = text;
    }
    int32_t id = static_cast<int32_t>(m->text_begin.size()) - 1;
    m->text_keys.push_back(order[i]);
    m->text_end[id] = i + 1;
    m->key_text[order[i]] = id;
  }
  m->text_open = m->text_begin;

  // Edges grouped by their node; within a node they were made in byte order.
  size_t nodes = m->terminal.size();
  m->edge_begin.assign(nodes + 1, 0);
  for (int32_t parent : edge_parent) m->edge_begin[parent + 1]++;
  for (size_t n = 0; n < nodes; n++) m->edge_begin[n + 1] += m->edge_begin[n];
  std::vector<int32_t> fill(m->edge_begin.begin(), m->edge_begin.end() - 1);
  std::vector<unsigned char> bytes(edge_parent.size());
  std::vector<int32_t> targets(edge_parent.size());
  for (size_t e = 0; e < edge_parent.size(); e++) {
    int32_t at = fill[edge_parent[e]]++;
    bytes[at] = m->edge_byte[e];
    targets[at] = m->edge_node[e];
  }
  m->edge_byte.swap(bytes);
  m->edge_node.swap(targets);
  for (int b = 0; b < 256; b++) m->root_edge[b] = -1;
  for (int32_t e = m->edge_begin[0]; e < m->edge_begin[1]; e++)
    m->root_edge[m->edge_byte[e]] = m->edge_node[e];

  // Fail links breadth first, so a node's suffix is done before it.
  m->fail.assign(nodes, 0);
  m->next_terminal.assign(nodes, -1);
  std::vector<int32_t> queue;
  queue.reserve(nodes);
  queue.push_back(0);
  for (size_t q = 0; q < queue.size(); q++) {
    int32_t node = queue[q];
    for (int32_t e = m->edge_begin[node]; e < m->edge_begin[node + 1]; e++) {
      int32_t child = m->edge_node[e];
      unsigned char byte = m->edge_byte[e];
      int32_t link = 0;
      if (node != 0) {
        int32_t f = m->fail[node];
        int32_t next;
        while ((next = Child(m, f, byte)) < 0 && f != 0) f = m->fail[f];
        if (next >= 0) link = next;
      }
      m->fail[child] = link;
      m->next_terminal[child] = m->terminal[link] >= 0 ? link : m->next_terminal[link];
      queue.push_back(child);
    }
  }
  return m;
}

int MatchNewsSubject(NewsMatcher* m, const char* subject, size_t n) {
  int32_t best = -1;
  auto consider = [m, &best](int32_t text) {
    if (m->text_open[text] == m->text_end[text]) return;
    int32_t key = m->text_keys[m->text_open[text]];
    if (best < 0 || key < best) best = key;
  };
  if (m->empty_text >= 0) consider(m->empty_text);
  int32_t node = 0;
  for (size_t i = 0; i < n; i++) {
    unsigned char byte = static_cast<unsigned char>(subject[i]);
    int32_t next;
    while ((next = Child(m, node, byte)) < 0 && node != 0) node = m->fail[node];
    node = next >= 0 ? next : 0;
    for (int32_t t = m->terminal[node] >= 0 ? node : m->next_terminal[node]; t >= 0;
         t = m->next_terminal[t])
      consider(m->terminal[t]);
  }
  if (best >= 0) m->text_open[m->key_text[best]]++;
  return best;
}

int MatchPosting(NewsMatcher* matcher, const char* line, size_t length) {
  const char* first = static_cast<const char*>(memchr(line, ',', length));
  if (!first) return -1;
  const char* subject = first + 1;
  const char* second = static_cast<const char*>(memchr(subject, ',', line + length - subject));
  if (!second) return -1;
  std::vector<char>& key = matcher->subject_key;
  key.resize(second - subject + 1);
  size_t n = NewsKey(key.data(), subject, second - subject);
  // One part of a picture posted in two is no use on its own.
  if (memmem(key.data(), n, "(1/2)", 5) || memmem(key.data(), n, "(2/2)", 5)) return -1;
  return MatchNewsSubject(matcher, key.data(), n);
}

void FreeNewsMatcher(NewsMatcher* matcher) { delete matcher; }

void CheckNewsPostings() {
  const ReportTotals& totals = g_reports.totals;
  int missing = totals.missing_files + totals.incorrect_files + totals.skipped_missing;
  LogMessage(kLogConsole, "Checking News postings in %s against %d missing files...\n", "list.txt",
             missing);
  FILE* in = OpenTextFile("list.txt", "r");
  FILE* out = OpenOutputFile("getlist.txt", "writing");

  minimem_buffer* pool = mm_create(40000, 1000);
  StringList* keys = StringList::Create(pool, 1024);
  std::vector<char> key;
  for (int i = 0; i < g_db.collection_count; i++) {
    const Collection* c = g_db.collections[i];
    if (c->have_count >= c->picture_count || c->picture_count <= 0) continue;
    for (int32_t j = 0; j < c->picture_count; j++) {
      const PictureEntry* e = &c->pictures[j];
      if (e->state == kHave) continue;
      size_t length = strlen(e->file_name);
      key.resize(length + 1);
      key[NewsKey(key.data(), e->file_name, length)] = 0;
      StringList::Add(keys, key.data());
      LogMessage(kLogOnly, "%4d  %s  %s\n", keys->count - 1, e->file_name, key.data());
    }
  }
  for (int i = 0; i < keys->count; i++) LogMessage(kLogOnly, "%3d  >%s<\n", i, keys->items[i]);
  NewsMatcher* matcher = BuildNewsMatcher(keys->items, keys->count);

  // Whole lines, however long, NUL bytes and all: postings come from
  // anyone.
  char* line = nullptr;
  size_t capacity = 0;
  ssize_t length;
  int number = 0;
  while ((length = getline(&line, &capacity, in)) > 0) {
    number++;
    int found = MatchPosting(matcher, line, length);
    if (found < 0) continue;
    LogMessage(kLogConsole, "%5d %5d >%s<\n", number, found, keys->items[found]);
    fprintf(out, "%s - ", keys->items[found]);
    fwrite(line, 1, length, out);
    // The last posting may lack its line end; the result keeps one line
    // per posting.
    if (line[length - 1] != '\n') fputc('\n', out);
  }
  free(line);
  FreeNewsMatcher(matcher);
  mm_destroy(pool);
  fclose(in);
  CloseOutputFile(out);
}
