// The fallbacks from links to copies, said and counted.
#include "platform/links.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "core/log.h"
#include "platform/internal.h"

namespace {

// One reason targets were copied instead of linked.
struct FallbackCount {
  bool clone;  // clones, not links
  int error;   // the system's error number
  int count;   // targets copied for it
};

// Process-wide state of this module.
struct LinksState {
  std::set<std::string> said;          // "clone|from dir|target dir" pairs said
  std::vector<FallbackCount> counts;   // since the last report, in order seen
};
LinksState g_links;

std::string DirectoryText(const char* path) {
  char dir[PATH_MAX];
  return DirectoryOf(path, dir, sizeof dir) ? std::string(dir) : std::string(path);
}

}  // namespace

void ResetLinksState() { g_links = LinksState{}; }

void SayLinkFallback(const char* from, const char* target, int error, bool clone) {
  std::string from_dir = DirectoryText(from);
  std::string target_dir = DirectoryText(target);
  std::string key = std::string(clone ? "c" : "l") + '\0' + from_dir + '\0' + target_dir;
  if (!g_links.said.insert(key).second) return;
  int saved = g_fileops.last_error;
  RecordError(error);
  LogMessage(kLogConsole, "Copying instead of %s from %s to %s: %s\n",
             clone ? "cloning" : "linking", from_dir.c_str(), target_dir.c_str(),
             SystemErrorText());
  RecordError(saved);
}

void CountLinkFallback(int error, bool clone) {
  for (FallbackCount& known : g_links.counts) {
    if (known.clone == clone && known.error == error) {
      known.count++;
      return;
    }
  }
  g_links.counts.push_back(FallbackCount{clone, error, 1});
}

void ReportLinkFallbacks() {
  int saved = g_fileops.last_error;
  for (const FallbackCount& known : g_links.counts) {
    RecordError(known.error);
    LogMessage(kLogConsole, "%d targets copied instead of %s: %s\n", known.count,
               known.clone ? "cloned" : "linked", SystemErrorText());
  }
  g_links.counts.clear();
  RecordError(saved);
}

bool LinkInsteadOfCopy(LinkKind kind, const char* source, const char* target,
                       CommitFlush flush, const FileStamp* stamp, int* error) {
  *error = 0;
  if (CommitLink(kind, source, target, kNeverReplace, flush, stamp)) return true;
  if (g_fileops.last_error == EEXIST) return false;
  *error = g_fileops.last_error;
  SayLinkFallback(source, target, *error, kind == kCloneLink);
  return false;
}

bool RelativeLinkText(const char* to, const char* link, char* text, size_t size) {
  char to_dir[PATH_MAX], link_dir[PATH_MAX];
  char real_to[PATH_MAX], real_link[PATH_MAX];
  if (!DirectoryOf(to, to_dir, sizeof to_dir) || !DirectoryOf(link, link_dir, sizeof link_dir) ||
      !realpath(to_dir, real_to) || !realpath(link_dir, real_link))
    return false;
  // The levels both share, whole names only.
  size_t common = 0;
  for (size_t i = 0;; i++) {
    char a = real_to[i], b = real_link[i];
    bool a_end = a == 0 || a == '/', b_end = b == 0 || b == '/';
    if (a_end && b_end) common = i;
    if (a != b || a == 0) break;
  }
  std::string out;
  for (const char* p = real_link + common; *p; p++) {
    if (*p == '/') out += "../";
  }
  const char* rest = real_to + common;
  if (*rest == '/') rest++;
  if (*rest) {
    out += rest;
    out += '/';
  }
  out += FileNamePart(to);
  if (out.size() >= size) return false;
  memcpy(text, out.c_str(), out.size() + 1);
  return true;
}

namespace {

FileStatus StatusOf(const struct stat& st) {
  return FileStatus{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                      static_cast<int64_t>(st.st_size),
                      st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
                      st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec,
                      static_cast<uint32_t>(st.st_nlink)};
}

// Reads up to |count| bytes at |offset|; the bytes read, -1 after an error.
ssize_t ReadBlock(int fd, unsigned char* block, size_t count, off_t offset) {
  size_t done = 0;
  while (done < count) {
    ssize_t got = pread(fd, block + done, count - done, offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

bool StatusOfFile(const char* path, FileStatus* id) {
  struct stat st;
  if (lstat(path, &st) != 0) {
    RecordError(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) return false;
  *id = StatusOf(st);
  return true;
}

bool SameStatus(const FileStatus& a, const FileStatus& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modified == b.modified;
}

namespace {

// While a file is read nothing of this run touches it: any change of its
// status (a write that kept the time, too) counts.
bool Unchanged(const struct stat& st, const FileStatus& id) {
  FileStatus now = StatusOf(st);
  return SameStatus(now, id) && now.changed == id.changed;
}

}  // namespace

void GroupByContent(const char* const* paths, const FileStatus* ids, int count,
                    int* classes) {
  constexpr size_t kBlock = 1 << 18;
  std::vector<int> fds(static_cast<size_t>(count), -1);
  std::vector<unsigned char> blocks(kBlock * static_cast<size_t>(count));
  std::vector<ssize_t> got(static_cast<size_t>(count), 0);
  for (int i = 0; i < count; i++) {
    classes[i] = 0;  // one class to start with, split as blocks differ
    struct stat st;
    fds[i] = open(paths[i], O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fds[i] < 0 || fstat(fds[i], &st) != 0 || !Unchanged(st, ids[i])) classes[i] = -1;
  }
  // The first readable file starts the one class.
  int first = 0;
  while (first < count && classes[first] < 0) first++;
  for (int i = first; i < count; i++) {
    if (classes[i] >= 0) classes[i] = first;
  }
  for (off_t offset = 0;; offset += static_cast<off_t>(kBlock)) {
    bool more = false;
    for (int i = 0; i < count; i++) {
      if (classes[i] < 0) continue;
      unsigned char* block = &blocks[kBlock * static_cast<size_t>(i)];
      got[static_cast<size_t>(i)] = ReadBlock(fds[i], block, kBlock, offset);
      if (got[static_cast<size_t>(i)] < 0) classes[i] = -1;
      if (got[static_cast<size_t>(i)] > 0) more = true;
    }
    // Each file joins the first one before it that was in its class and
    // holds the same block; else it starts a class of its own.
    std::vector<int> next(classes, classes + count);
    for (int i = 0; i < count; i++) {
      if (classes[i] < 0) continue;
      next[static_cast<size_t>(i)] = i;
      const unsigned char* mine = &blocks[kBlock * static_cast<size_t>(i)];
      for (int j = 0; j < i; j++) {
        if (classes[j] != classes[i] || next[static_cast<size_t>(j)] != j) continue;
        if (got[static_cast<size_t>(j)] == got[static_cast<size_t>(i)] &&
            memcmp(&blocks[kBlock * static_cast<size_t>(j)], mine,
                   static_cast<size_t>(got[static_cast<size_t>(i)])) == 0) {
          next[static_cast<size_t>(i)] = j;
          break;
        }
      }
    }
    for (int i = 0; i < count; i++) classes[i] = next[static_cast<size_t>(i)];
    if (!more) break;
  }
  for (int i = 0; i < count; i++) {
    struct stat st;
    if (classes[i] >= 0 && (fstat(fds[i], &st) != 0 || !Unchanged(st, ids[i])))
      classes[i] = -1;
    if (fds[i] >= 0) close(fds[i]);
  }
  // A file that changed leaves its class: the others still agree.
  for (int i = 0; i < count; i++) {
    if (classes[i] < 0) continue;
    int root = classes[i];
    if (classes[root] < 0 || classes[root] != root) {
      // Its first member changed: the class starts at the next one left.
      int start = -1;
      for (int j = 0; j < count; j++) {
        if (classes[j] == root && j != root) {
          start = j;
          break;
        }
      }
      for (int j = 0; j < count; j++) {
        if (classes[j] == root && j != root) classes[j] = start;
      }
    }
  }
}
