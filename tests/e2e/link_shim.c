/* Faults for the link tests, preloaded into marigold (LD_PRELOAD):
 *   SHIM_NOLINK_DIR=DIR  hard links, symbolic links and clones made in DIR
 *                        fail with EPERM, as on a FAT file system (which
 *                        this machine's kernel cannot mount), or with the
 *                        error number SHIM_NOLINK_ERRNO (31: EMLINK);
 *   SHIM_KILL_AT=N       the Nth link made outside /proc kills the process
 *                        once it is made (before it gets its real name);
 *   SHIM_NOOPEN=NAME     opening a file whose path ends in NAME fails
 *                        with EACCES;
 *   SHIM_CHANGE=NAME     the first read of a file whose path ends in NAME
 *                        first changes the file's first byte (a file
 *                        changed while the run reads it). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <linux/fs.h>
#include <unistd.h>

static int in_nolink_dir(const char* path) {
  const char* dir = getenv("SHIM_NOLINK_DIR");
  if (!dir || !*dir || !path) return 0;
  char full[4096];
  if (path[0] != '/') {
    char cwd[2048];
    if (!getcwd(cwd, sizeof cwd)) return 0;
    snprintf(full, sizeof full, "%s/%s", cwd, path);
    path = full;
  }
  return strncmp(path, dir, strlen(dir)) == 0;
}

static void count_link(const char* path) {
  static int made = 0;
  const char* at = getenv("SHIM_KILL_AT");
  if (!at || strncmp(path, "/proc/", 6) == 0) return;
  if (++made == atoi(at)) raise(SIGKILL);
}

int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, int flags) {
  static int (*real)(int, const char*, int, const char*, int);
  if (!real) real = dlsym(RTLD_NEXT, "linkat");
  const char* number = getenv("SHIM_NOLINK_ERRNO");
  /* A new file's first name (an unnamed file's) counts no links. */
  int first_name = number && strncmp(oldpath, "/proc/", 6) == 0;
  if (in_nolink_dir(newpath) && !first_name) {
    errno = number ? atoi(number) : EPERM;
    return -1;
  }
  int result = real(olddirfd, oldpath, newdirfd, newpath, flags);
  count_link(oldpath);
  return result;
}

int link(const char* oldpath, const char* newpath) {
  return linkat(AT_FDCWD, oldpath, AT_FDCWD, newpath, 0);
}

int symlink(const char* target, const char* linkpath) {
  static int (*real)(const char*, const char*);
  if (!real) real = dlsym(RTLD_NEXT, "symlink");
  if (in_nolink_dir(linkpath)) {
    errno = EPERM;
    return -1;
  }
  return real(target, linkpath);
}

static int fd_in_nolink_dir(int fd) {
  char proc[64], path[4096];
  snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(proc, path, sizeof path - 1);
  if (n <= 0) return 0;
  path[n] = 0;
  return in_nolink_dir(path);
}

int ioctl(int fd, unsigned long request, ...) {
  static int (*real)(int, unsigned long, ...);
  if (!real) real = dlsym(RTLD_NEXT, "ioctl");
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  if (request == FICLONE && fd_in_nolink_dir(fd)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return real(fd, request, arg);
}

static void maybe_change(int fd) {
  static int done = 0;
  const char* name = getenv("SHIM_CHANGE");
  if (done || !name) return;
  char proc[64], path[4096];
  snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(proc, path, sizeof path - 1);
  if (n <= 0) return;
  path[n] = 0;
  size_t len = strlen(name), plen = (size_t)n;
  if (plen < len || strcmp(path + plen - len, name) != 0) return;
  done = 1;
  int out = open(path, O_WRONLY);
  if (out < 0) return;
  unsigned char byte = 0;
  static ssize_t (*real_pread)(int, void*, size_t, off_t);
  if (!real_pread) real_pread = dlsym(RTLD_NEXT, "pread");
  real_pread(fd, &byte, 1, 0);
  byte ^= 0x55;
  static ssize_t (*real_pwrite)(int, const void*, size_t, off_t);
  if (!real_pwrite) real_pwrite = dlsym(RTLD_NEXT, "pwrite");
  real_pwrite(out, &byte, 1, 0);
  close(out);
}

ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
  static ssize_t (*real)(int, void*, size_t, off_t);
  if (!real) real = dlsym(RTLD_NEXT, "pread");
  maybe_change(fd);
  return real(fd, buf, count, offset);
}

ssize_t pread64(int fd, void* buf, size_t count, off_t offset) {
  return pread(fd, buf, count, offset);
}

static int ends_in(const char* path, const char* name) {
  size_t len = strlen(name), plen = strlen(path);
  return plen >= len && strcmp(path + plen - len, name) == 0;
}

int open(const char* path, int flags, ...) {
  static int (*real)(const char*, int, ...);
  if (!real) real = dlsym(RTLD_NEXT, "open");
  va_list args;
  va_start(args, flags);
  int mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, int) : 0;
  va_end(args);
  const char* name = getenv("SHIM_NOOPEN");
  if (name && *name && ends_in(path, name)) {
    errno = EACCES;
    return -1;
  }
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  int mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, int) : 0;
  va_end(args);
  return open(path, flags, mode);
}
