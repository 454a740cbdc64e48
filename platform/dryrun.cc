// The overlay of planned changes of a dry run (see dryrun.h).
#include "platform/dryrun.h"

#include <string.h>
#include <sys/stat.h>

#include <string>
#include <unordered_map>

#include "platform/internal.h"

namespace {

// Process-wide state of this module.
struct DryRunState {
  bool on;  // changes are planned, not made
  // Planned states by absolute path (folded without looking at the disk).
  std::unordered_map<std::string, PlannedState> planned;
};
DryRunState g_dry = {false, {}};

// Two spellings of a path must give one key, or a planned change would be missed: "/a/b/" becomes
// "/a/b", while "/" stays. When FullPath fails, the path serves as given.
std::string Key(const char* path) {
  char full[PATH_MAX];
  if (FullPath(path, sizeof full, full) != 0) return path;
  size_t n = strlen(full);
  while (n > 1 && full[n - 1] == '/') full[--n] = 0;
  return full;
}

}  // namespace

void SetDryRun(bool on) {
  g_dry.on = on;
  g_dry.planned.clear();
}

bool DryRun() { return g_dry.on; }

// Null means the overlay has no say and the disk decides; a path planned as gone gives a state
// with exists false instead.
const PlannedState* PlannedAt(const char* path) {
  if (!g_dry.on || g_dry.planned.empty()) return nullptr;
  auto found = g_dry.planned.find(Key(path));
  return found == g_dry.planned.end() ? nullptr : &found->second;
}

bool PlannedLook(const char* path, PlannedLookResult* look) {
  const PlannedState* state = PlannedAt(path);
  if (!state) return false;
  look->exists = state->exists;
  look->dir = state->dir;
  look->size = state->size;
  // Points into the map's entry, so it holds only until that path is planned again or the plan is
  // cleared.
  look->backing = state->backing.c_str();
  return true;
}

void PlanFile(const char* path, int64_t size, const char* backing) {
  // The bytes of a file planned from another planned one are where that
  // one's are.
  std::string where = backing ? backing : "";
  // With b planned from a on disk, c planned from b records a, so c keeps its bytes even once b is
  // planned gone.
  if (backing) {
    if (const PlannedState* from = PlannedAt(backing)) where = from->backing;
  }
  // The new state has no CRC, so PlanFileCrc must come after this.
  g_dry.planned[Key(path)] = PlannedState{true, false, size, where, false, 0};
}

void PlanFileCrc(const char* path, uint32_t crc) {
  auto found = g_dry.planned.find(Key(path));
  if (found == g_dry.planned.end()) return;
  found->second.crc_known = true;
  found->second.crc = crc;
}

bool PlannedCrc(const char* path, uint32_t* crc) {
  const PlannedState* state = PlannedAt(path);
  if (!state || !state->exists || !state->crc_known) return false;
  *crc = state->crc;
  return true;
}

void PlanGone(const char* path) {
  // An entry, not an erasure: without it ExistsNow would ask the disk, where the file still
  // stands.
  g_dry.planned[Key(path)] = PlannedState{false, false, -1, "", false, 0};
}

void PlanDirectory(const char* path) {
  g_dry.planned[Key(path)] = PlannedState{true, true, 0, "", false, 0};
}

bool ExistsNow(const char* path, int64_t* size, bool* dir) {
  PlannedLookResult look;
  if (PlannedLook(path, &look)) {
    if (size) *size = look.size;
    if (dir) *dir = look.dir;
    return look.exists;
  }
  struct stat st;
  if (stat(path, &st) != 0) return false;
  if (size) *size = st.st_size;
  if (dir) *dir = S_ISDIR(st.st_mode);
  return true;
}

const char* WhereBytesAre(const char* path) {
  const PlannedState* state = PlannedAt(path);
  if (!state) return path;
  // Null also for a planned file whose bytes are nowhere on disk, as PlanCommit leaves it.
  if (!state->exists || state->backing.empty()) return nullptr;
  return state->backing.c_str();
}
