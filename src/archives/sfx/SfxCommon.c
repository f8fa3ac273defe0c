/*
 * Shared helpers for the self-extractor stubs: option parsing, opening the running program and the
 * output folder, checking stored names, and moving between folders with openat. SfxSafeName
 * rejects absolute names and ".." components before any disk work. SfxOpenParent then walks a name
 * one folder at a time from a root descriptor without following links, and both SfxMakeFolders and
 * the stub's file writer use the parent descriptor and leaf it returns. SfxShown writes into one
 * static buffer, so each result holds only until the next call.
 */
#include "SfxCommon.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int SfxParseOptions(int argc, char **argv, struct SfxOptions *options) {
  options->folder = NULL;
  options->testOnly = 0;
  for (int i = 1; i < argc; ++i) {
    /* -d takes the next argument as the folder; a final "-d" with no argument after it prints
       usage and fails, as any unknown argument does. */
    if (strcmp(argv[i], "-d") == 0 && i + 1 < argc) {
      options->folder = argv[++i];
    } else if (strcmp(argv[i], "-t") == 0) {
      options->testOnly = 1;
    } else {
      fprintf(stderr, "usage: %s [-d DIR] [-t]\n"
                      "  extracts the appended archive into the current folder or DIR;\n"
                      "  -t tests it without writing\n", argv[0]);
      return 0;
    }
  }
  return 1;
}

int SfxOpenSelf(off_t *size) {
  /* /proc/self/exe opens the file of the running program itself. */
  const int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    perror("/proc/self/exe");
    if (fd >= 0)
      close(fd);
    return -1;
  }
  *size = st.st_size;
  return fd;
}

int SfxOpenFolder(const char *folder) {
  char path[4096];
  const size_t n = strlen(folder);
  if (n == 0 || n >= sizeof path)
    return -1;
  memcpy(path, folder, n + 1);
  /* Creates each prefix in turn: for "a/b/c" it makes "a", then "a/b", then "a/b/c", and ones that
     already exist are accepted; starting at index 1 skips the leading "/" of an absolute path. */
  for (size_t i = 1; i <= n; ++i) {
    if (path[i] != '/' && path[i] != '\0')
      continue;
    const char keep = path[i];
    path[i] = '\0';
    if (mkdir(path, 0755) != 0 && errno != EEXIST) {
      perror(path);
      return -1;
    }
    path[i] = keep;
  }
  const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    perror(folder);
  return fd;
}

int SfxSafeName(const char *name) {
  if (!name || !*name || name[0] == '/')
    return 0;
  for (const char *p = name; *p;) {
    const char *end = strchr(p, '/');
    const size_t len = end ? (size_t)(end - p) : strlen(p);
    /* Only a component that is exactly ".." is refused; "..." and "a..b" pass. */
    if (len == 2 && p[0] == '.' && p[1] == '.')
      return 0;
    if (!end)
      break;
    p = end + 1;
  }
  return 1;
}

/* Opens (creating when `create`) the folder `part` inside `dir`, never following a link. */
static int EnterFolder(int dir, const char *part, int create) {
  int fd = openat(dir, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  /* The folder is created only when nothing exists under that name; a link there makes the open
     fail through O_NOFOLLOW. */
  if (fd < 0 && errno == ENOENT && create && mkdirat(dir, part, 0755) == 0)
    fd = openat(dir, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  return fd;
}

int SfxOpenParent(int root, const char *name, char *leaf, size_t leafSize) {
  /* Works on a duplicate of root so the caller's descriptor is never closed here; each step closes
     the folder it leaves. */
  int dir = dup(root);
  const char *p = name;
  for (;;) {
    while (*p == '/')
      ++p;
    const char *end = strchr(p, '/');
    const size_t len = end ? (size_t)(end - p) : strlen(p);
    if (len >= leafSize) {
      close(dir);
      return -1;
    }
    memcpy(leaf, p, len);
    leaf[len] = '\0';
    /* The last component, or one followed by a single final "/", is the leaf: "a/b/" returns
       folder "a" with leaf "b". */
    if (!end || end[1] == '\0')
      return dir;
    int next = dir;
    /* A "." component stays in the current folder instead of opening it again. */
    if (!(len == 0 || (len == 1 && p[0] == '.')))
      next = EnterFolder(dir, leaf, 1);
    if (next != dir)
      close(dir);
    if (next < 0)
      return -1;
    dir = next;
    p = end + 1;
  }
}

int SfxMakeFolders(int root, const char *name) {
  char leaf[1024];
  const int dir = SfxOpenParent(root, name, leaf, sizeof leaf);
  if (dir < 0)
    return 0;
  int fd = -1;
  /* A leaf of "" or "." means the parent folder itself, which is duplicated so the single close
     below applies in both cases. */
  if (leaf[0] == '\0' || strcmp(leaf, ".") == 0)
    fd = dup(dir);
  else
    fd = EnterFolder(dir, leaf, 1);
  close(dir);
  if (fd < 0)
    return 0;
  close(fd);
  return 1;
}

const char *SfxShown(const char *name) {
  static char shown[4096];
  size_t i = 0;
  for (; name && name[i] && i + 1 < sizeof shown; ++i)
    shown[i] = ((unsigned char)name[i] < 0x20 || name[i] == 0x7f) ? '?' : name[i];
  shown[i] = '\0';
  return shown;
}

int SfxSummary(const struct SfxOptions *options, long done, long failed) {
  printf("%ld file(s) %s, %ld failed\n", done, options->testOnly ? "tested OK" : "extracted", failed);
  /* Any failure at all makes the exit status 1. */
  return failed ? 1 : 0;
}
