// The News functions over a large database: 1,000,000 catalogue entries in
// 100 collections, every tenth missing (100,000), and a "list.txt" of
// 200,000 postings of which about a third name a missing picture.
//
//   News/Filters         -rN: every filter file written (and split)
//   News/PostingsCheck   -rL: keys, index, "list.txt" read, "getlist.txt"
//   News/MatchOnly/N     the first N postings through the key index
//   News/PlainLoop/N     the same postings compared with every open key in
//                        list order, as the check was first written
//
// The two loops must select the same keys; a difference fails the run.
// The console is sent to /dev/null while a function logs its matches.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/pool.h"
#include "database/collection.h"
#include "reports/news.h"
#include "reports/report.h"
#include "tests/unit/globals.h"

namespace {

constexpr int kCollections = 100;
constexpr int kPerCollection = 10000;
constexpr int kPostings = 200000;

uint32_t g_random = 42;
uint32_t Draw(uint32_t n) {
  g_random = g_random * 1103515245u + 12345u;
  return (g_random >> 8) % n;
}

struct BenchData {
  std::string dir;                  // the working directory of the run
  std::vector<std::string> lines;   // the postings, as in list.txt
  std::vector<std::string> keys;    // the open keys in list order
};

// Picture names as collectors give them: model, set and number, some
// with blanks and underscores.
std::string PictureName(int c, int i) {
  char name[64];
  snprintf(name, sizeof name, c % 3 ? "Model%03d_Set%02d_%04d.jpg" : "Model %03d Set%02d-%04d.jpg",
           c, i / 1000, i % 1000 * 7 % 10000);
  return name;
}

BenchData* g_data = nullptr;  // made by the first benchmark that runs

const BenchData& Data() {
  if (g_data) return *g_data;
  BenchData* data = g_data = new BenchData;
  SetUpGlobals();
  static std::vector<Collection*> table;
  for (int c = 0; c < kCollections; c++) {
    Collection* col = NewCollection();
    char name[32];
    snprintf(name, sizeof name, "Collection%03d", c);
    col->name = mm_strdup(g_pool, name);
    col->picture_count = kPerCollection;
    col->inactive = 0;
    col->pictures =
        static_cast<PictureEntry*>(mm_alloc_aligned(g_pool, sizeof(PictureEntry) * kPerCollection));
    for (int i = 0; i < kPerCollection; i++) {
      PictureEntry* e = &col->pictures[i];
      memset(e, 0, sizeof *e);
      e->file_name = mm_strdup(g_pool, PictureName(c, i).c_str());
      e->description = mm_strdup(g_pool, "?");
      e->size = 20000 + Draw(480000);
      e->crc = Draw(0xFFFFFFFFu);
      e->collection = static_cast<uint16_t>(c);
      e->state = i % 10 == 3 ? kMissing : kHave;
      if (e->state == kHave) col->have_count++;
      else col->missing_count++;
    }
    g_reports.totals.missing_files += col->missing_count;
    table.push_back(col);
  }
  g_db.collections = table.data();
  g_db.collection_count = kCollections;

  char dir[] = "/tmp/marigold_news_bench_XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) abort();
  data->dir = dir;
  FILE* list = fopen("list.txt", "w");
  if (!list) abort();
  for (int n = 0; n < kPostings; n++) {
    int c = Draw(kCollections);
    int i = Draw(kPerCollection);
    if (n % 3 == 0) i = i / 10 * 10 + 3;  // a missing picture
    std::string name = PictureName(c, i);
    char line[256];
    switch (Draw(4)) {
      case 0:
        snprintf(line, sizeof line, "%d,[%d/%d] - \"%s\" yEnc (1/1),alt.binaries.pictures,%u\n",
                 n, n % 40 + 1, 40, name.c_str(), Draw(900000));
        break;
      case 1:
        snprintf(line, sizeof line, "%d,%s (1/2),alt.binaries.pictures.misc,%u\n", n, name.c_str(),
                 Draw(900000));
        break;
      case 2:
        snprintf(line, sizeof line, "%d,Re: %s,alt.binaries.pictures,%u\n", n, name.c_str(),
                 Draw(900000));
        break;
      default:
        snprintf(line, sizeof line, "%d,Holiday %u at the lake - part %u,alt.pictures,%u\n", n,
                 Draw(100000), Draw(10), Draw(900000));
    }
    fputs(line, list);
    data->lines.push_back(line);
  }
  fclose(list);

  for (int c = 0; c < kCollections; c++) {
    const Collection* col = g_db.collections[c];
    for (int i = 0; i < col->picture_count; i++) {
      const PictureEntry* e = &col->pictures[i];
      if (e->state == kHave) continue;
      std::string key(strlen(e->file_name), 0);
      key.resize(NewsKey(&key[0], e->file_name, key.size()));
      data->keys.push_back(key);
    }
  }
  return *data;
}

// Runs |work| with the console going nowhere.
template <typename Work>
void Quietly(Work work) {
  fflush(stdout);
  int saved = dup(1);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  close(null);
  work();
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
}

void Filters(benchmark::State& state) {
  Data();
  for (auto _ : state) Quietly(WriteNewsFilters);
}

void PostingsCheck(benchmark::State& state) {
  Data();
  for (auto _ : state) Quietly(CheckNewsPostings);
}

// The key selected for each of the first |count| postings, by the index.
std::vector<int> MatchOnly(const BenchData& data, size_t count) {
  std::vector<const char*> pointers;
  for (const std::string& key : data.keys) pointers.push_back(key.c_str());
  NewsMatcher* matcher = BuildNewsMatcher(pointers.data(), static_cast<int>(pointers.size()));
  std::vector<int> found;
  for (size_t n = 0; n < count; n++)
    found.push_back(MatchPosting(matcher, data.lines[n].data(), data.lines[n].size()));
  FreeNewsMatcher(matcher);
  return found;
}

// The same by comparing every subject with every open key in list order.
std::vector<int> PlainLoop(const BenchData& data, size_t count) {
  std::vector<bool> open(data.keys.size(), true);
  std::vector<int> found;
  std::string subject;
  for (size_t n = 0; n < count; n++) {
    const std::string& line = data.lines[n];
    int hit = -1;
    size_t first = line.find(',');
    size_t second = first == std::string::npos ? first : line.find(',', first + 1);
    if (second != std::string::npos) {
      subject.assign(second - first - 1, 0);
      subject.resize(NewsKey(&subject[0], line.data() + first + 1, subject.size()));
      if (!strstr(subject.c_str(), "(1/2)") && !strstr(subject.c_str(), "(2/2)")) {
        for (size_t k = 0; k < data.keys.size(); k++) {
          if (open[k] && strstr(subject.c_str(), data.keys[k].c_str())) {
            open[k] = false;
            hit = static_cast<int>(k);
            break;
          }
        }
      }
    }
    found.push_back(hit);
  }
  return found;
}

void Loop(benchmark::State& state, bool plain) {
  const BenchData& data = Data();
  size_t count = static_cast<size_t>(state.range(0));
  std::vector<int> found;
  for (auto _ : state) found = plain ? PlainLoop(data, count) : MatchOnly(data, count);
  if (found != MatchOnly(data, count)) state.SkipWithError("the loops select different keys");
  int selected = 0;
  for (int k : found) selected += k >= 0;
  state.counters["selected"] = selected;
  state.counters["postings"] = static_cast<double>(count);
}

}  // namespace

BENCHMARK(Filters)->Name("News/Filters")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(PostingsCheck)->Name("News/PostingsCheck")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Loop, index, false)
    ->Name("News/MatchOnly")
    ->Unit(benchmark::kMillisecond)
    ->Arg(2000)
    ->Arg(kPostings)
    ->Iterations(3);
// The full plain loop takes minutes: leave it out with
// --benchmark_filter=-PlainLoop/200000 when only the index is of interest.
BENCHMARK_CAPTURE(Loop, plain, true)
    ->Name("News/PlainLoop")
    ->Unit(benchmark::kMillisecond)
    ->Arg(2000)
    ->Arg(20000)
    ->Arg(kPostings)
    ->Iterations(1);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The list and the files the functions wrote.
  if (g_data) std::filesystem::remove_all(g_data->dir);
  return 0;
}
