// Reader threads and the one queue between them and the main thread.
//
// A request goes into a free buffer (made large enough by the main thread)
// and into the queue in listing order.  A reader takes the oldest request
// nobody reads yet, opens the file, reads it in blocks and checksums each
// block as it arrives, and keeps the file open (a clone to the targets
// needs it).  The main thread takes results only at the moment its own
// read would happen, so messages and counters come in the same order as
// without readers; a result the run may have made stale meanwhile (it
// wrote, renamed or deleted something since the request, and the file
// under that path is no longer the one read) is thrown away and read again.
#include "platform/readahead.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/internal.h"
#include "platform/safeio.h"

namespace {

constexpr int kSlots = 8;                      // buffers, so files read ahead
constexpr int kMaxReaders = 4;
constexpr uint64_t kMaxBytesAhead = 64 << 20;  // listed bytes in the buffers
constexpr size_t kBlock = 1 << 20;             // read and checksummed at once

enum SlotState {
  kFree,     // no request
  kQueued,   // asked for, no reader on it yet
  kReading,  // a reader has it
  kDone,     // the reader's answer is there
  kTaken,    // the main thread holds it until CloseSourceFile
};

// One buffer and the request in it.  Between kQueued and kDone the fields
// below |state| belong to the reader, otherwise to the main thread; the
// state changes under the lock.
struct Slot {
  SlotState state;
  bool dropped;           // thrown away while a reader had it: the reader
                          // frees it when done
  char path[PATH_MAX];    // the file asked for
  uint32_t listed;        // its size in the listing
  uint64_t changes;       // the run's changes to the file system at the
                          // time of the request
  unsigned char* data;    // the buffer (grown by the main thread; outside
                          // the pool's statistics, which the log shows
                          // and which must not depend on the readers)
  size_t capacity;        // bytes at data
  // The reader's answer.
  int fd;                 // the file, still open; -1 when there is none
  uint32_t count;         // bytes read
  uint32_t sum;           // their checksum
  bool failed;            // reading failed: stage and error say where, why
  ReadStage stage;
  int error;
  bool too_large;         // larger than the buffer: the main thread reads it
  dev_t device;           // what was read, to see whether it is still there
  ino_t inode;
  off_t seen_size;
};

// Process-wide state of the reading ahead.  Allocated once and never
// freed, so that threads still waiting at the end of the program never
// meet a destroyed lock.
struct ReadAheadState {
  std::mutex lock;                 // guards the states and the queue
  std::condition_variable work;    // a request was queued
  Slot slots[kSlots];              // the buffers
  int queue[kSlots];               // slot numbers in listing order
  int queue_count;                 // entries of queue in use
  ReadAheadChecksum checksum;      // what the readers compute
  int readers;                     // reader threads wanted (0 = off)
  int running;                     // reader threads started so far
  int sleeping;                    // readers waiting for work
  // The file the listing delivered last, as it stood then (the main
  // thread's alone).
  char listed_path[PATH_MAX];
  dev_t listed_device;
  ino_t listed_inode;
  off_t listed_size;
  uint64_t listed_changes;         // the run's changes at that moment
};
ReadAheadState* g_readahead = nullptr;

int ReadersFromEnvironment() {
  const char* setting = getenv("MARIGOLD_READERS");
  long n;
  if (setting && *setting) {
    char* end;
    n = strtol(setting, &end, 10);
    if (*end || n < 0) n = 0;
  } else {
    n = sysconf(_SC_NPROCESSORS_ONLN) - 1;  // the main thread has one core
  }
  if (n < 0) n = 0;
  return n > kMaxReaders ? kMaxReaders : static_cast<int>(n);
}

// The reading itself, outside the lock: the slot is this reader's.
void ReadSlot(Slot* s, ReadAheadChecksum checksum) {
  s->fd = -1;
  s->count = 0;
  s->sum = 0;
  s->failed = false;
  s->too_large = false;
  int fd = open(s->path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    s->failed = true;
    s->stage = kReadOpen;
    s->error = errno;
    return;
  }
  struct stat st;
  int stat_error = fstat(fd, &st) != 0 ? errno : 0;
  if (!stat_error && st.st_size > static_cast<off_t>(UINT32_MAX - 10)) stat_error = EFBIG;
  if (stat_error) {
    close(fd);
    s->failed = true;
    s->stage = kReadSize;
    s->error = stat_error;
    return;
  }
  size_t size = static_cast<size_t>(st.st_size);
  if (size + 10 > s->capacity) {  // grown since it was listed
    close(fd);
    s->too_large = true;
    return;
  }
  s->device = st.st_dev;
  s->inode = st.st_ino;
  s->seen_size = st.st_size;
  size_t done = 0;
  uint32_t sum = 0;
  while (done < size) {
    size_t want = size - done < kBlock ? size - done : kBlock;
    ssize_t got = read(fd, s->data + done, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      close(fd);
      s->failed = true;
      s->stage = kReadBytes;
      s->error = errno;
      return;
    }
    if (got == 0) break;  // shorter than it was
    sum = checksum(sum, s->data + done, static_cast<size_t>(got));
    done += static_cast<size_t>(got);
  }
  memcpy(s->data + done, "\n\n\n", 4);
  s->fd = fd;
  s->count = static_cast<uint32_t>(done);
  s->sum = sum;
}

void ReaderLoop() {
  ReadAheadState& r = *g_readahead;
  std::unique_lock<std::mutex> hold(r.lock);
  for (;;) {
    Slot* s = nullptr;
    for (int i = 0; i < r.queue_count && !s; i++) {
      if (r.slots[r.queue[i]].state == kQueued) s = &r.slots[r.queue[i]];
    }
    if (!s) {
      r.sleeping++;
      r.work.wait(hold);
      r.sleeping--;
      continue;
    }
    s->state = kReading;
    // The main thread wakes one reader only; waking another is this
    // reader's work, while the main thread writes, and only when it would
    // otherwise have three more files to read: a wake costs about as much
    // as reading a small file from the cache.
    if (r.sleeping > 0) {
      int queued = 0;
      for (int i = 0; i < r.queue_count; i++) queued += r.slots[r.queue[i]].state == kQueued;
      if (queued >= 3) r.work.notify_one();
    }
    ReadAheadChecksum checksum = r.checksum;
    hold.unlock();
    ReadSlot(s, checksum);
    hold.lock();
    if (s->dropped) {
      if (s->fd >= 0) close(s->fd);
      s->fd = -1;
      s->dropped = false;
      s->state = kFree;
    } else {
      s->state = kDone;
    }
  }
}

// A child made by fork has none of the readers: it starts its own, and
// what a reader had in hand in the parent is given up.  The lock is held
// across the fork, so the child never inherits it held by a thread that
// does not exist there.
void BeforeFork() { g_readahead->lock.lock(); }
void AfterForkInParent() { g_readahead->lock.unlock(); }
void AfterForkInChild() {
  ReadAheadState& r = *g_readahead;
  r.running = 0;
  for (Slot& s : r.slots) {
    if (s.state == kReading) {
      s.state = s.dropped ? kFree : kQueued;
      s.dropped = false;
    }
  }
  r.lock.unlock();
}

// Throws the request in |s| away (the lock held).
void Drop(Slot* s) {
  if (s->state == kReading) {
    s->dropped = true;  // the reader frees it
    return;
  }
  if (s->state == kDone && s->fd >= 0) close(s->fd);
  s->fd = -1;
  s->state = kFree;
}

}  // namespace

void EnableReadAhead(ReadAheadChecksum checksum) {
  if (!g_readahead) {
    g_readahead = new ReadAheadState();
    for (Slot& s : g_readahead->slots) s.fd = -1;
    pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);
  }
  g_readahead->readers = ReadersFromEnvironment();
  // Once here, so that the readers never build the checksum's tables.
  checksum(0, "", 0);
  std::lock_guard<std::mutex> hold(g_readahead->lock);
  g_readahead->checksum = checksum;
}

int ReadAheadReaders() { return g_readahead ? g_readahead->readers : 0; }

bool ReadAheadHasRoom(uint32_t size) {
  if (!g_readahead || g_readahead->readers == 0) return false;
  ReadAheadState& r = *g_readahead;
  std::lock_guard<std::mutex> hold(r.lock);
  bool free_slot = false;
  uint64_t ahead = 0;
  for (const Slot& s : r.slots) {
    if (s.state == kFree) {
      free_slot = true;
    } else {
      ahead += s.listed;
    }
  }
  return free_slot && (ahead == 0 || ahead + size <= kMaxBytesAhead);
}

void RequestReadAhead(const char* path, uint32_t size) {
  ReadAheadState& r = *g_readahead;
  // A thread the system refuses only means less reading ahead.
  try {
    for (; r.running < r.readers; r.running++) std::thread(ReaderLoop).detach();
  } catch (...) {
    r.readers = r.running;
    if (r.running == 0) return;
  }
  std::lock_guard<std::mutex> hold(r.lock);
  Slot* s = nullptr;
  for (Slot& candidate : r.slots) {
    if (candidate.state == kFree) {
      s = &candidate;
      break;
    }
  }
  if (!s || snprintf(s->path, sizeof s->path, "%s", path) >= static_cast<int>(sizeof s->path))
    return;
  // A free buffer is the main thread's: it may grow it.  Some room beyond
  // the listed size lets a file that grew a little still fit.  Without
  // the memory the file is simply not read ahead.
  size_t needed = static_cast<size_t>(size) + 10;
  if (s->capacity < needed) {
    free(s->data);
    s->capacity = needed + needed / 8 + 4096;
    s->data = static_cast<unsigned char*>(malloc(s->capacity));
    if (!s->data) {
      s->capacity = 0;
      return;
    }
  }
  s->listed = size;
  s->changes = g_fileops.changes;
  s->dropped = false;
  s->state = kQueued;
  r.queue[r.queue_count++] = static_cast<int>(s - r.slots);
}

void StartReadAhead() {
  if (!g_readahead) return;
  ReadAheadState& r = *g_readahead;
  std::lock_guard<std::mutex> hold(r.lock);
  // A reader that is awake finds the requests itself; the one woken here
  // wakes the others.
  if (r.sleeping == r.running && r.queue_count > 0) r.work.notify_one();
}

void WaitForReadAhead() {
  StartReadAhead();
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(g_readahead->lock);
      bool busy = false;
      for (const Slot& s : g_readahead->slots) busy |= s.state == kQueued || s.state == kReading;
      if (!busy) return;
    }
    usleep(1000);
  }
}

bool ReadAheadWantsMore() {
  if (!g_readahead || g_readahead->readers == 0) return false;
  ReadAheadState& r = *g_readahead;
  std::lock_guard<std::mutex> hold(r.lock);
  int free_slots = 0;
  for (const Slot& s : r.slots) free_slots += s.state == kFree;
  return free_slots >= kSlots / 2;
}

void PassReadAhead(const char* path) {
  if (!g_readahead) return;
  ReadAheadState& r = *g_readahead;
  std::lock_guard<std::mutex> hold(r.lock);
  int position = -1;
  for (int i = 0; i < r.queue_count && position < 0; i++) {
    if (strcmp(r.slots[r.queue[i]].path, path) == 0) position = i;
  }
  for (int i = 0; i <= position; i++) Drop(&r.slots[r.queue[i]]);
  r.queue_count -= position + 1;
  memmove(r.queue, r.queue + position + 1, sizeof r.queue[0] * r.queue_count);
}

void CancelReadAhead() {
  if (!g_readahead) return;
  ReadAheadState& r = *g_readahead;
  std::lock_guard<std::mutex> hold(r.lock);
  for (int i = 0; i < r.queue_count; i++) Drop(&r.slots[r.queue[i]]);
  r.queue_count = 0;
}

bool TakeReadAhead(const char* path, SourceFile* file, uint32_t* count) {
  if (!g_readahead) return false;
  ReadAheadState& r = *g_readahead;
  std::unique_lock<std::mutex> hold(r.lock);
  int position = -1;
  for (int i = 0; i < r.queue_count && position < 0; i++) {
    if (strcmp(r.slots[r.queue[i]].path, path) == 0) position = i;
  }
  if (position < 0) return false;
  // What was asked for before it is not needed any more.
  for (int i = 0; i < position; i++) Drop(&r.slots[r.queue[i]]);
  int number = r.queue[position];
  r.queue_count -= position + 1;
  memmove(r.queue, r.queue + position + 1, sizeof r.queue[0] * r.queue_count);
  Slot* s = &r.slots[number];
  if (s->state != kDone) {
    // Not read yet, or a reader is at it: the main thread never waits for
    // a reader (on a busy machine the reader may not even run); it reads
    // the file itself, and on a cold cache the system shares the reads
    // already on their way.
    Drop(s);
    return false;
  }
  s->state = kTaken;
  hold.unlock();

  bool usable = !s->too_large;
  if (usable && s->changes != g_fileops.changes) {
    // The run changed something since: the result counts only when the
    // path still names the file that was read.  What the listing saw
    // after the run's last change is as good as a fresh look.
    struct stat st;
    bool listed = r.listed_changes == g_fileops.changes && strcmp(r.listed_path, path) == 0;
    if (listed) {
      st.st_dev = r.listed_device;
      st.st_ino = r.listed_inode;
      st.st_size = r.listed_size;
    }
    usable = !s->failed && (listed || stat(path, &st) == 0) && st.st_dev == s->device &&
             st.st_ino == s->inode && st.st_size == s->seen_size;
  }
  if (!usable || s->failed || s->count == 0) {
    if (usable && s->failed) LogReadFailure(path, s->stage, s->error);
    if (s->fd >= 0) close(s->fd);
    s->fd = -1;
    ReleaseReadAhead(number);
    *count = 0;
    return usable;
  }
  file->fd = s->fd;
  s->fd = -1;  // the file's now
  file->data = s->data;
  file->size = s->count;
  file->sum_known = true;
  file->sum = s->sum;
  file->slot = number + 1;
  *count = s->count;
  return true;
}

void NoteListedFile(const char* path, const struct stat& st) {
  if (!g_readahead || g_readahead->readers == 0) return;
  ReadAheadState& r = *g_readahead;
  if (snprintf(r.listed_path, sizeof r.listed_path, "%s", path) >=
      static_cast<int>(sizeof r.listed_path)) {
    r.listed_path[0] = 0;
    return;
  }
  r.listed_device = st.st_dev;
  r.listed_inode = st.st_ino;
  r.listed_size = st.st_size;
  r.listed_changes = g_fileops.changes;
}

void ReleaseReadAhead(int slot) {
  if (!g_readahead || slot < 0 || slot >= kSlots) return;
  ReadAheadState& r = *g_readahead;
  std::lock_guard<std::mutex> hold(r.lock);
  r.slots[slot].state = kFree;
}
