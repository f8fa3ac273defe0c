/* Self-extractor stub for LHA: the archive is appended to this program at a fixed offset. */
#include "SfxCommon.h"

#include <errno.h>
#include <fcntl.h>
#include <lhasa.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef SFX_ARCHIVE_OFFSET
#error SFX_ARCHIVE_OFFSET must be defined
#endif

/* The appended archive as a stream of its own. */
struct View {
  /* fd is the program's own file; base is where the archive starts in it, size is the archive's
     length and pos is the read position counted from base. */
  int fd;
  off_t base, size, pos;
};

static int ViewRead(void *handle, void *buf, size_t len) {
  struct View *v = handle;
  /* Reads are clamped to the bytes left in the view, and a read at the end returns 0 without
     calling pread; pread at base + pos keeps the view's position apart from the descriptor's
     offset. */
  const off_t left = v->size - v->pos;
  if ((off_t)len > left)
    len = (size_t)left;
  const ssize_t n = len ? pread(v->fd, buf, len, v->base + v->pos) : 0;
  if (n < 0)
    return -1;
  v->pos += n;
  return (int)n;
}

static int ViewSkip(void *handle, size_t bytes) {
  struct View *v = handle;
  /* A skip past the end is refused with 0 and leaves pos unchanged. */
  if ((off_t)bytes > v->size - v->pos)
    return 0;
  v->pos += (off_t)bytes;
  return 1;
}

/* Does nothing because main closes the descriptor itself after freeing the reader and stream. */
static void ViewClose(void *handle) { (void)handle; }

/* Whether the bytes after the last header read are only end-of-archive padding (zeros or
   0x1A); anything else means a header could not be read. */
static int RestIsPadding(struct View *v) {
  unsigned char buf[4096];
  int n;
  /* Reads on from where the reader stopped to the end of the view; a read error leaves n below 0,
     so the rest does not count as padding. */
  while ((n = ViewRead(v, buf, sizeof buf)) > 0)
    for (int i = 0; i < n; ++i)
      if (buf[i] != 0 && buf[i] != 0x1A)
        return 0;
  return n == 0;
}

static uint16_t crcTable[256];

/* Fills crcTable for the bytewise CRC-16 in Crc16, with one entry per byte value worked out by
   eight shift steps; main must call it before any entry is decoded. */
static void MakeCrcTable(void) {
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t c = (uint16_t)i;
    for (int k = 0; k < 8; ++k)
      c = (c & 1) ? (uint16_t)((c >> 1) ^ 0xA001) : (uint16_t)(c >> 1);
    crcTable[i] = c;
  }
}

static uint16_t Crc16(uint16_t crc, const unsigned char *p, size_t n) {
  /* Processes one byte per step through crcTable, with the table index taken from the low byte of
     the running value. */
  while (n--)
    crc = (uint16_t)(crcTable[(crc ^ *p++) & 0xFF] ^ (crc >> 8));
  return crc;
}

/* Folder entries and symbolic links share the method "-lhd-". */
static int IsFolderOrLink(const LHAFileHeader *h) {
  /* Only characters 1 to 3 are compared, so "-lhd-" is recognised by its "lhd". */
  return h->compress_method[1] == 'l' && h->compress_method[2] == 'h' && h->compress_method[3] == 'd';
}

static int WriteAll(int fd, const char *p, size_t n) {
  while (n) {
    const ssize_t w = write(fd, p, n);
    if (w <= 0)
      return 0;
    p += w;
    n -= (size_t)w;
  }
  return 1;
}

/* Decodes the current file into `fd` (-1: nowhere); 1 when its length and CRC match. */
static int Decode(LHAReader *reader, const LHAFileHeader *h, int fd, const char *name) {
  /* The 64 KiB buffer is static so it stays off the stack, and it is reused for every entry. */
  static char buf[65536];
  uint16_t crc = 0;
  size_t total = 0, n;
  while ((n = lha_reader_read(reader, buf, sizeof buf)) > 0) {
    /* The CRC and the length cover every decoded byte, also when fd is -1 for testing. */
    crc = Crc16(crc, (const unsigned char *)buf, n);
    total += n;
    if (fd >= 0 && !WriteAll(fd, buf, n)) {
      fprintf(stderr, "failed: %s: %s\n", SfxShown(name), strerror(errno));
      return 0;
    }
  }
  /* A wrong total is reported as an unsupported method when the library has no decoder for the
     method name, and as corrupt data otherwise. */
  if (total != h->length) {
    char method[sizeof h->compress_method];
    memcpy(method, h->compress_method, sizeof method);
    fprintf(stderr, "failed: %s: %s\n", SfxShown(name), lha_decoder_for_name(method) ? "corrupt data" : "unsupported method");
    return 0;
  }
  if (crc != h->crc) {
    fprintf(stderr, "failed: %s: CRC error\n", SfxShown(name));
    return 0;
  }
  return 1;
}

/* Writes the current file below `root`, never over an existing file nor through a link. */
static int ExtractFile(LHAReader *reader, const LHAFileHeader *h, int root, const char *name) {
  char leaf[1024];
  const int dir = SfxOpenParent(root, name, leaf, sizeof leaf);
  if (dir < 0) {
    fprintf(stderr, "failed: %s: cannot make its folder\n", SfxShown(name));
    return 0;
  }
  /* Without stored Unix permissions the file gets 0644; with them, only the permission bits are
     kept, which drops the setuid, setgid and sticky bits. */
  const mode_t mode = LHA_FILE_HAVE_EXTRA(h, LHA_FILE_UNIX_PERMS) ? (h->unix_perms & 0777) : 0644;
  /* O_EXCL refuses an existing file and O_NOFOLLOW refuses a link at the leaf; opening relative to
     the folder descriptor from SfxOpenParent keeps every folder step free of links. */
  const int fd = openat(dir, leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    fprintf(stderr, "%s: %s\n", errno == EEXIST ? "exists, not overwritten" : "failed", SfxShown(name));
    close(dir);
    return 0;
  }
  int ok = Decode(reader, h, fd, name);
  /* The modification and access times are set only after a successful decode, and only when the
     header carries a time. */
  if (ok && h->timestamp) {
    const struct timespec times[2] = {{(time_t)h->timestamp, 0}, {(time_t)h->timestamp, 0}};
    futimens(fd, times);
  }
  if (close(fd) != 0)
    ok = 0;
  /* A failed decode or close removes the partly written file, so only files whose length and CRC
     checked out are left. */
  if (!ok)
    unlinkat(dir, leaf, 0);
  close(dir);
  return ok;
}

/* Extracts or tests one entry; 1 when it succeeded, 0 when it failed, -1 when there was
   nothing to do. */
static int HandleEntry(LHAReader *reader, const LHAFileHeader *h, int root, int testOnly) {
  char name[4096];
  /* Path and file name are joined; a name that would be cut at 4095 characters is refused instead
     of being truncated. */
  if (snprintf(name, sizeof name, "%s%s", h->path ? h->path : "", h->filename ? h->filename : "") >= (int)sizeof name) {
    fprintf(stderr, "refused (name too long): %s\n", SfxShown(name));
    return 0;
  }
  /* A folder entry named "", "." or "./" is the archive's root, which already exists, so it
     returns -1 and counts as neither done nor failed. */
  if (IsFolderOrLink(h) && !h->symlink_target && (name[0] == '\0' || strcmp(name, ".") == 0 || strcmp(name, "./") == 0))
    return -1; /* the archive's own root folder */
  /* Symbolic links are never created, and each one counts as a failure. */
  if (IsFolderOrLink(h) && h->symlink_target) {
    fprintf(stderr, "refused (symbolic link): %s\n", SfxShown(name));
    return 0;
  }
  if (!SfxSafeName(name)) {
    fprintf(stderr, "refused: %s\n", SfxShown(name));
    return 0;
  }
  int ok;
  /* In test mode folders count as OK without touching the disk, and files are decoded with fd -1
     to check their length and CRC. */
  if (IsFolderOrLink(h))
    ok = testOnly || SfxMakeFolders(root, name);
  else
    ok = testOnly ? Decode(reader, h, -1, name) : ExtractFile(reader, h, root, name);
  if (ok)
    printf("%s %s\n", testOnly ? "  OK:" : "  extracted:", SfxShown(name));
  else if (IsFolderOrLink(h))
    fprintf(stderr, "failed: %s: cannot make the folder\n", SfxShown(name));
  return ok;
}

int main(int argc, char **argv) {
  struct SfxOptions options;
  if (!SfxParseOptions(argc, argv, &options))
    return 2;
  static struct View view;
  off_t size = 0;
  view.fd = SfxOpenSelf(&size);
  if (view.fd < 0)
    return 2;
  /* A file no longer than the stub itself has nothing appended. */
  if (size <= SFX_ARCHIVE_OFFSET) {
    fprintf(stderr, "no archive is appended to this program\n");
    return 2;
  }
  view.base = SFX_ARCHIVE_OFFSET;
  view.size = size - SFX_ARCHIVE_OFFSET;
  /* Test mode needs no output folder, so root stays -1; otherwise the -d folder is created as
     needed, or the current folder is used. */
  const int root = options.testOnly ? -1
                   : options.folder ? SfxOpenFolder(options.folder)
                                    : open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!options.testOnly && root < 0)
    return 2;

  /* These callbacks show lhasa only the appended bytes, so the archive starts at offset 0 of the
     stream. */
  static const LHAInputStreamType type = {ViewRead, ViewSkip, ViewClose};
  LHAInputStream *stream = lha_input_stream_new(&type, &view);
  LHAReader *reader = stream ? lha_reader_new(stream) : NULL;
  if (!reader) {
    fprintf(stderr, "cannot read the archive\n");
    return 2;
  }
  /* Must run before the first Decode, which reads crcTable. */
  MakeCrcTable();
  long done = 0, failed = 0;
  LHAFileHeader *h;
  while ((h = lha_reader_next_file(reader)) != NULL) {
    /* HandleEntry returns 1, 0 or -1, and a -1 entry (the archive root) counts in neither total. */
    const int result = HandleEntry(reader, h, root, options.testOnly);
    if (result > 0)
      ++done;
    else if (result == 0)
      ++failed;
  }
  const off_t stop = view.pos;
  /* pos is where the reader stopped; bytes after it that are not padding mean the reader ended on
     a header it could not read, and this counts as one more failure. */
  if (!RestIsPadding(&view)) {
    fprintf(stderr, "damaged archive: no header could be read at byte %lld\n", (long long)stop);
    ++failed;
  }
  lha_reader_free(reader);
  lha_input_stream_free(stream);
  if (root >= 0)
    close(root);
  close(view.fd);
  /* The exit status is 1 when anything failed and 0 otherwise; option and setup errors have
     already returned 2. */
  return SfxSummary(&options, done, failed);
}
