// Throughput of each CRC-32 route, and of ISA-L's crc32_gzip_refl beside
// them when the build found that library (a yardstick only; the program
// itself never links it).  Rates are in decimal GB/s ("GB/s" counter).
#include <benchmark/benchmark.h>
#include <stdint.h>
#include <stdio.h>

#include <vector>

#include "core/crc32.h"

// Resolved only when libisal is linked into this benchmark; null otherwise.
extern "C" uint32_t crc32_gzip_refl(uint32_t init_crc, const unsigned char* buf,
                                    uint64_t len) __attribute__((weak));

namespace {

uint32_t IsalCrc32(const void* bytes, size_t length) {
  return crc32_gzip_refl(0, static_cast<const unsigned char*>(bytes), length);
}

const std::vector<unsigned char>& Buffer(size_t length) {
  static std::vector<unsigned char> buffer;
  if (buffer.size() < length) {
    buffer.resize(length);
    uint32_t state = 12345;
    for (unsigned char& byte : buffer) {
      state = state * 1103515245u + 12345u;
      byte = static_cast<unsigned char>(state >> 16);
    }
  }
  return buffer;
}

void Measure(benchmark::State& state, uint32_t (*crc)(const void*, size_t)) {
  size_t length = static_cast<size_t>(state.range(0));
  // Offset by one byte: file buffers give no alignment guarantee either.
  const unsigned char* bytes = Buffer(length + 1).data() + 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(crc(bytes, length));
  }
  double total = static_cast<double>(state.iterations()) * length;
  state.SetBytesProcessed(static_cast<int64_t>(total));
  state.counters["GB/s"] =
      benchmark::Counter(total / 1e9, benchmark::Counter::kIsRate);
}

void Register(const char* name, uint32_t (*crc)(const void*, size_t),
              bool include_huge) {
  benchmark::internal::Benchmark* bench =
      benchmark::RegisterBenchmark(name, Measure, crc);
  // Without a warm-up the first benchmark runs before the clock has risen.
  bench->MinWarmUpTime(0.2);
  for (int64_t length : {32, 256, 4 << 10, 64 << 10, 1 << 20}) {
    bench->Arg(length);
  }
  if (include_huge) bench->Arg(64 << 20);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  // Every route must agree before its speed means anything.
  const std::vector<unsigned char>& check = Buffer(100003);
  uint32_t expected = Crc32Reference(check.data(), check.size());
  bool agree = Crc32(check.data(), check.size()) == expected &&
               Crc32Sliced(check.data(), check.size()) == expected;
  if (crc32_gzip_refl) {
    agree = agree && IsalCrc32(check.data(), check.size()) == expected;
  }
  if (!agree) {
    fprintf(stderr, "CRC-32 routes disagree\n");
    return 1;
  }
  printf("folding route: %s; ISA-L: %s\n",
         Crc32FoldingAvailable() ? "available" : "not available",
         crc32_gzip_refl ? "linked" : "not linked");

  Register("Crc32", Crc32, true);
  if (crc32_gzip_refl) Register("IsalCrc32GzipRefl", IsalCrc32, true);
  if (Crc32FoldingAvailable()) Register("Crc32Folded", Crc32Folded, false);
  Register("Crc32Sliced", Crc32Sliced, true);
  Register("Crc32Reference", Crc32Reference, true);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
