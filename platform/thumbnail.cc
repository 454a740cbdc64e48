// Thumbnails through libvips.  Every decision about a picture is made from
// its bytes in memory: the loader libvips would pick must be one of the
// few picture formats (never one of its many other loaders), the header's
// dimensions must be within the limits, and only then is it decoded, with
// shrink-on-load, into a small JPEG.
#include "platform/thumbnail.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dlfcn.h>
#include <vips/vips.h>
#include <vips/vector.h>

#include "platform/internal.h"

namespace {

struct Loader {
  const char* name;  // libvips's loader for bytes in memory (its type name)
  bool shrinks;      // decodes at a fraction of the size
};
const Loader kLoaders[] = {
    {"VipsForeignLoadJpegBuffer", true},   {"VipsForeignLoadWebpBuffer", true},
    {"VipsForeignLoadPngBuffer", false},   {"VipsForeignLoadSpngBuffer", false},
    {"VipsForeignLoadNsgifBuffer", false}, {"VipsForeignLoadTiffBuffer", false},
};

// libvips is loaded only when a thumbnail is to be made: its hundred
// libraries would otherwise add to the start of every run.  The headers
// give the functions' types; each is looked up by its name.
#define VIPS_FUNCTIONS(F)                                                             \
  F(vips_init) F(vips_error_buffer) F(vips_error_buffer_copy) F(vips_error_clear)     \
  F(vips_foreign_find_load_buffer) F(vips_cache_set_max) F(vips_cache_set_max_mem)     \
  F(vips_cache_set_max_files) F(vips_concurrency_set) F(vips_block_untrusted_set)      \
  F(vips_vector_set_enabled) F(vips_image_new_from_buffer) F(vips_image_get_width)     \
  F(vips_image_get_height) F(vips_thumbnail_buffer) F(vips_image_hasalpha)             \
  F(vips_array_double_newv) F(vips_flatten) F(vips_area_unref) F(vips_jpegsave_buffer) \
  F(vips_thread_shutdown) F(vips_shutdown) F(g_object_unref) F(g_free) F(g_log_set_handler)

struct VipsApi {
#define VIPS_FIELD(name) decltype(&::name) name;
  VIPS_FUNCTIONS(VIPS_FIELD)
#undef VIPS_FIELD
};
VipsApi vips;  // filled once by StartThumbnails

bool g_started = false;  // StartThumbnails succeeded
bool g_stopped = false;  // StopThumbnails ended libvips for good

bool g_loaded = false;   // LoadThumbnailLibrary succeeded

}  // namespace

bool LoadThumbnailLibrary(char* reason) {
  if (g_loaded) return true;
  void* library = dlopen("libvips.so.42", RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    snprintf(reason, 200, "libvips cannot be loaded: %s", dlerror());
    return false;
  }
#define VIPS_LOOKUP(name)                                                   \
  vips.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));   \
  if (!vips.name) {                                                         \
    snprintf(reason, 200, "libvips lacks %s", #name);                       \
    return false;                                                           \
  }
  VIPS_FUNCTIONS(VIPS_LOOKUP)
#undef VIPS_LOOKUP
  g_loaded = true;
  return true;
}

namespace {

// libvips's warnings (a damaged tile, a cut-off file) would go to the
// console; what matters of them comes back as the failure's reason.
void DropMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

void SetReason(ThumbnailResult* result, bool undecodable, const char* format, const char* text) {
  result->made = false;
  result->undecodable = undecodable;
  snprintf(result->reason, sizeof result->reason, format, text);
  // One line: libvips's messages may hold several.
  for (char* p = result->reason; *p; p++) {
    if (*p == '\n' || *p == '\r' || *p == '\t') *p = ' ';
  }
  size_t n = strlen(result->reason);
  while (n > 0 && result->reason[n - 1] == ' ') result->reason[--n] = 0;
}

// libvips keeps one error text for all threads; the first line is this
// picture's as long as no other fails at the same moment, and the text
// only explains (the verdict does not depend on it).
void SetVipsReason(ThumbnailResult* result) {
  char* text = vips.vips_error_buffer_copy();
  char* end = strchr(text, '\n');
  if (end) *end = 0;
  SetReason(result, true, "damaged picture: %s", *text ? text : "libvips cannot decode it");
  vips.g_free(text);
}

const Loader* FindLoader(const unsigned char* bytes, size_t size) {
  const char* name = vips.vips_foreign_find_load_buffer(bytes, size);
  if (!name) {
    vips.vips_error_clear();
    return nullptr;
  }
  for (const Loader& loader : kLoaders) {
    if (strcmp(name, loader.name) == 0) return &loader;
  }
  return nullptr;
}

}  // namespace

bool StartThumbnails(char* reason) {
  if (g_started) return true;
  if (g_stopped) {
    snprintf(reason, 200, "%s", "libvips was stopped in this run");
    return false;
  }
  if (!LoadThumbnailLibrary(reason)) return false;
  // libvips's threads would each get a malloc arena of their own; in a
  // worker, which makes one thumbnail at a time, they share one.  Halves
  // the memory of the workers.
  mallopt(M_ARENA_MAX, 1);
  if (vips.vips_init("marigold") != 0) {
    snprintf(reason, 200, "libvips cannot start: %s", vips.vips_error_buffer());
    vips.vips_error_clear();
    return false;
  }
  vips.g_log_set_handler("VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                                       G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
                    DropMessage, nullptr);
  vips.vips_cache_set_max(0);
  vips.vips_cache_set_max_mem(0);
  vips.vips_cache_set_max_files(0);
  vips.vips_concurrency_set(1);
  vips.vips_block_untrusted_set(TRUE);
  // The run-time compiled loops (liborc) free their code unsafely when
  // several pipelines end at once: freeing corrupts memory.  The plain
  // loops are safe at any number of threads.
  vips.vips_vector_set_enabled(FALSE);
  g_started = true;
  return true;
}

void MakeThumbnailBytes(const unsigned char* bytes, size_t size, unsigned char** out,
                        size_t* out_size, ThumbnailResult* result) {
  memset(result, 0, sizeof *result);
  *out = nullptr;
  *out_size = 0;
  if (!g_started) {
    SetReason(result, false, "%s", "libvips was not started");
    return;
  }
  const Loader* loader = FindLoader(bytes, size);
  if (!loader) {
    SetReason(result, true, "%s", "not a JPEG, PNG, GIF, WebP or TIFF picture");
    return;
  }
  VipsImage* header = vips.vips_image_new_from_buffer(bytes, size, "", "access",
                                                 VIPS_ACCESS_SEQUENTIAL, nullptr);
  if (!header) {
    SetVipsReason(result);
    return;
  }
  int64_t pixels = static_cast<int64_t>(vips.vips_image_get_width(header)) *
                   vips.vips_image_get_height(header);
  vips.g_object_unref(header);
  int64_t limit = loader->shrinks ? kThumbnailMaxPixels : kThumbnailMaxWholePixels;
  if (pixels > limit) {
    char text[64];
    snprintf(text, sizeof text, "%lld megapixels", static_cast<long long>(pixels / 1000000));
    SetReason(result, true, "too large to decode (%s)", text);
    return;
  }
  VipsImage* thumb = nullptr;
  if (vips.vips_thumbnail_buffer(const_cast<unsigned char*>(bytes), size, &thumb, kThumbnailSide,
                            "height", kThumbnailSide, "size", VIPS_SIZE_DOWN,
                            // A cut-off picture is damaged, not half a picture.
                            // (The loader takes this through its options; the
                            // thumbnail's own fail_on is not passed on here.)
                            "option_string", "fail_on=truncated", nullptr) != 0) {
    SetVipsReason(result);
    return;
  }
  // Transparent parts become white, as on the page around them.
  if (vips.vips_image_hasalpha(thumb)) {
    VipsImage* flat = nullptr;
    VipsArrayDouble* white = vips.vips_array_double_newv(1, 255.0);
    int failed = vips.vips_flatten(thumb, &flat, "background", white, nullptr);
    vips.vips_area_unref(VIPS_AREA(white));
    vips.g_object_unref(thumb);
    if (failed) {
      SetVipsReason(result);
      return;
    }
    thumb = flat;
  }
  void* jpeg = nullptr;
  size_t jpeg_size = 0;
  // Saving is where the decoding happens: a damaged picture fails here.
  int failed = vips.vips_jpegsave_buffer(thumb, &jpeg, &jpeg_size, "Q", 80, "strip", TRUE,
                                    "optimize_coding", TRUE, nullptr);
  int width = vips.vips_image_get_width(thumb);
  int height = vips.vips_image_get_height(thumb);
  vips.g_object_unref(thumb);
  if (failed || !jpeg || jpeg_size == 0) {
    vips.g_free(jpeg);
    SetVipsReason(result);
    return;
  }
  *out = static_cast<unsigned char*>(jpeg);
  *out_size = jpeg_size;
  result->made = true;
  result->width = width;
  result->height = height;
}

void FreeThumbnailBytes(unsigned char* bytes) {
  if (bytes) vips.g_free(bytes);
}

void ThumbnailTemporaryName(const char* dir, int n, char* name, size_t size) {
  snprintf(name, size, "%s.mg-%d-%d.part", dir, static_cast<int>(getpid()), n + 1);
}

void StopThumbnails() {
  if (!g_started) return;
  vips.vips_shutdown();
  g_started = false;
  g_stopped = true;
}

void EndThumbnailThread() {
  if (g_started) vips.vips_thread_shutdown();
}

void MakeThumbnailFile(const char* source, const char* target, ThumbnailResult* result) {
  memset(result, 0, sizeof *result);
  // Non-blocking, so that a named pipe among the pictures cannot stall a
  // worker; only a regular file is read.
  int fd = open(source, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    SetReason(result, false, "cannot open the file: %s", strerror(errno));
    return;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    SetReason(result, false, "%s", "not a regular file");
    return;
  }
  if (st.st_size > static_cast<off_t>(kThumbnailMaxFileBytes)) {
    close(fd);
    char text[32];
    snprintf(text, sizeof text, "%lld MB", static_cast<long long>(st.st_size >> 20));
    SetReason(result, true, "file too large to decode (%s)", text);
    return;
  }
  size_t size = static_cast<size_t>(st.st_size);
  unsigned char* bytes = static_cast<unsigned char*>(malloc(size ? size : 1));
  size_t got = 0;
  while (bytes && got < size) {
    ssize_t n = read(fd, bytes + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  int read_error = errno;
  close(fd);
  if (!bytes || got < size) {
    free(bytes);
    SetReason(result, false, "cannot read the file: %s",
              bytes ? strerror(read_error) : "out of memory");
    return;
  }
  unsigned char* jpeg = nullptr;
  size_t jpeg_size = 0;
  MakeThumbnailBytes(bytes, size, &jpeg, &jpeg_size, result);
  free(bytes);
  if (!result->made) return;
  int out = open(target, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  bool ok = out >= 0;
  size_t done = 0;
  while (ok && done < jpeg_size) {
    ssize_t n = write(out, jpeg + done, jpeg_size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  int write_error = errno;
  if (out >= 0 && close(out) != 0 && ok) {
    ok = false;
    write_error = errno;
  }
  FreeThumbnailBytes(jpeg);
  if (!ok) {
    if (out >= 0) unlink(target);
    SetReason(result, false, "cannot write the thumbnail: %s", strerror(write_error));
  }
}

bool WriteTemporaryFile(const char* path, const void* bytes, size_t count, char* temp,
                        size_t size) {
  ClearStaleTemporariesBeside(path);
  NoteChange();
  int fd = CreateTemporaryBeside(path, temp, size);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, static_cast<const unsigned char*>(bytes), count);
  if (close(fd) != 0 && ok) {
    RecordError(errno);
    ok = false;
  }
  if (!ok) {
    int error = g_fileops.last_error;
    unlink(temp);
    RecordError(error);
    return false;
  }
  NoteWrittenFile(temp);
  return true;
}

bool ForEachName(const char* dir, void (*take)(const char* name, void* context), void* context) {
  DIR* handle = opendir(dir);
  if (!handle) {
    RecordError(errno);
    return false;
  }
  while (struct dirent* e = readdir(handle)) {
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) take(e->d_name, context);
  }
  closedir(handle);
  return true;
}

bool DirectoryIdOf(const char* path, DirectoryId* id) {
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  *id = DirectoryId{st.st_dev, st.st_ino};
  return true;
}

size_t ReadFileStart(const char* path, char* bytes, size_t size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return 0;
  struct stat st;
  size_t done = 0;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    while (done < size) {
      ssize_t n = read(fd, bytes + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  close(fd);
  return done;
}

bool IsRealDirectory(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}
