/* Self-extractor stub for ZIP: the archive is appended to this program at a fixed offset. */
#include "SfxCommon.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#ifndef SFX_ARCHIVE_OFFSET
#error SFX_ARCHIVE_OFFSET must be defined
#endif

/* The appended archive as a file of its own: offsets count from its first byte. */
struct View {
  int fd;
  off_t base, size, pos;
  char buffer[65536];
};

static la_ssize_t ViewRead(struct archive *a, void *data, const void **block) {
  (void)a;
  struct View *v = data;
  const off_t left = v->size - v->pos;
  const size_t want = left < (off_t)sizeof v->buffer ? (size_t)left : sizeof v->buffer;
  const ssize_t n = want ? pread(v->fd, v->buffer, want, v->base + v->pos) : 0;
  if (n < 0)
    return -1;
  v->pos += n;
  *block = v->buffer;
  return n;
}

static la_int64_t ViewSeek(struct archive *a, void *data, la_int64_t offset, int whence) {
  (void)a;
  struct View *v = data;
  la_int64_t to = offset;
  if (whence == SEEK_CUR)
    to += v->pos;
  else if (whence == SEEK_END)
    to += v->size;
  if (to < 0 || to > v->size)
    return ARCHIVE_FATAL;
  v->pos = to;
  return to;
}

static la_int64_t ViewSkip(struct archive *a, void *data, la_int64_t request) {
  (void)a;
  struct View *v = data;
  const la_int64_t left = v->size - v->pos;
  const la_int64_t n = request < left ? request : left;
  v->pos += n;
  return n;
}

/* The password of encrypted entries, read from standard input (not echoed on a terminal);
   three tries in all. */
static const char *AskPassword(struct archive *a, void *data) {
  (void)a;
  static char password[256];
  int *tries = data;
  if ((*tries)++ >= 3)
    return NULL;
  struct termios old, quiet;
  const int terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &old) == 0;
  fprintf(stderr, "Password: ");
  fflush(stderr);
  if (terminal) {
    quiet = old;
    quiet.c_lflag &= ~(tcflag_t)ECHO;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  const char *got = fgets(password, sizeof password, stdin);
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    fputc('\n', stderr);
  }
  if (!got)
    return NULL;
  password[strcspn(password, "\r\n")] = '\0';
  return password;
}

/* Symbolic links are made only when they point inside the extraction folder. */
static int LinkStaysInside(struct archive_entry *entry) {
  const char *target = archive_entry_symlink(entry);
  return !target || SfxSafeName(target);
}

/* Whether something other than a folder for a folder entry is already at `name`. */
static int Exists(const char *name, int folder) {
  struct stat st;
  return lstat(name, &st) == 0 && !(folder && S_ISDIR(st.st_mode));
}

/* Copies the entry's data to `out` (NULL: decode only); ARCHIVE_FAILED when a block or the
   entry's check fails. */
/* Set once the reader returned ARCHIVE_FATAL: the handle may then only be freed. */
static int g_readerFatal = 0;

static int CopyData(struct archive *in, struct archive *out, const char *name) {
  const void *block;
  size_t size;
  la_int64_t offset;
  int result = ARCHIVE_OK;
  for (;;) {
    const int r = archive_read_data_block(in, &block, &size, &offset);
    if (r == ARCHIVE_EOF)
      return result;
    if (r != ARCHIVE_OK) {
      fprintf(stderr, "failed: %s: %s\n", SfxShown(name), archive_error_string(in));
      if (r == ARCHIVE_FATAL)
        g_readerFatal = 1;
      if (r < ARCHIVE_WARN)
        return ARCHIVE_FAILED;
      result = ARCHIVE_FAILED;
    }
    if (out && size && archive_write_data_block(out, block, size, offset) < ARCHIVE_WARN) {
      fprintf(stderr, "failed: %s: %s\n", SfxShown(name), archive_error_string(out));
      return ARCHIVE_FAILED;
    }
  }
}

static struct archive *OpenDisk(void) {
  struct archive *disk = archive_write_disk_new();
  archive_write_disk_set_options(disk, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                           ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                           ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS |
                                           ARCHIVE_EXTRACT_NO_OVERWRITE);
  return disk;
}

/* Extracts (or tests) one entry; 1 when it succeeded. */
static int ExtractEntry(struct archive *in, struct archive *disk, struct archive_entry *entry) {
  const char *name = archive_entry_pathname(entry);
  if (!name || !SfxSafeName(name) || !LinkStaysInside(entry)) {
    fprintf(stderr, "refused: %s\n", name ? SfxShown(name) : "(no name)");
    return 0;
  }
  if (disk && Exists(name, archive_entry_filetype(entry) == AE_IFDIR)) {
    fprintf(stderr, "exists, not overwritten: %s\n", SfxShown(name));
    return 0;
  }
  archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
  if (disk && archive_write_header(disk, entry) < ARCHIVE_WARN) {
    fprintf(stderr, "failed: %s: %s\n", SfxShown(name), archive_error_string(disk));
    return 0;
  }
  if (CopyData(in, disk, name) != ARCHIVE_OK) {
    if (disk) {
      /* The file did not exist before: what is left of it is ours to remove. */
      archive_write_finish_entry(disk);
      if (archive_entry_filetype(entry) == AE_IFREG)
        unlink(name);
    }
    return 0;
  }
  if (disk && archive_write_finish_entry(disk) < ARCHIVE_WARN) {
    fprintf(stderr, "failed: %s: %s\n", SfxShown(name), archive_error_string(disk));
    return 0;
  }
  printf("%s %s\n", disk ? "  extracted:" : "  OK:", SfxShown(name));
  return 1;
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
  if (size <= SFX_ARCHIVE_OFFSET) {
    fprintf(stderr, "no archive is appended to this program\n");
    return 2;
  }
  view.base = SFX_ARCHIVE_OFFSET;
  view.size = size - SFX_ARCHIVE_OFFSET;
  if (options.folder && !options.testOnly) {
    const int dir = SfxOpenFolder(options.folder);
    if (dir < 0 || fchdir(dir) != 0)
      return 2;
    close(dir);
  }

  struct archive *in = archive_read_new();
  archive_read_support_format_zip_seekable(in);
  static int tries;
  archive_read_set_passphrase_callback(in, &tries, AskPassword);
  archive_read_set_callback_data(in, &view);
  archive_read_set_read_callback(in, ViewRead);
  archive_read_set_seek_callback(in, ViewSeek);
  archive_read_set_skip_callback(in, ViewSkip);
  if (archive_read_open1(in) != ARCHIVE_OK) {
    fprintf(stderr, "cannot read the archive: %s\n", archive_error_string(in));
    return 2;
  }
  struct archive *disk = options.testOnly ? NULL : OpenDisk();
  long done = 0, failed = 0;
  struct archive_entry *entry;
  int r = ARCHIVE_EOF;
  while (!g_readerFatal && ((r = archive_read_next_header(in, &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN)) {
    if (ExtractEntry(in, disk, entry))
      ++done;
    else
      ++failed;
  }
  if (!g_readerFatal && r != ARCHIVE_EOF) {
    fprintf(stderr, "damaged archive: %s\n", archive_error_string(in));
    ++failed;
  }
  if (disk)
    archive_write_free(disk);
  archive_read_free(in);
  close(view.fd);
  return SfxSummary(&options, done, failed);
}
