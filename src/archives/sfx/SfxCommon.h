/* Shared parts of the self-extractor stubs: options, the appended archive, folder walking. */
#ifndef TARNWICK_SFX_COMMON_H
#define TARNWICK_SFX_COMMON_H

#include <stddef.h>
#include <sys/types.h>

struct SfxOptions {
  const char *folder; /* -d DIR; NULL: the current folder */
  int testOnly;       /* -t: decode and check, write nothing */
};

/* Parses argv; prints the usage and returns 0 on a bad command line. */
int SfxParseOptions(int argc, char **argv, struct SfxOptions *options);

/* This program's own file, opened read-only; -1 on failure. `size` receives its length. */
int SfxOpenSelf(off_t *size);

/* Creates `folder` and its parents when missing, then opens it; -1 on failure. */
int SfxOpenFolder(const char *folder);

/* Whether a stored relative name is safe: not empty, not absolute, no ".." component. */
int SfxSafeName(const char *name);

/* Opens the folder holding `name` below `root` (made as needed, never through a symbolic
   link); `leaf` receives the last component. -1 on refusal or failure. */
int SfxOpenParent(int root, const char *name, char *leaf, size_t leafSize);

/* Creates every folder of `name` below `root`, refusing symbolic links; 0 on failure. */
int SfxMakeFolders(int root, const char *name);

/* `name` fit for a terminal: control characters shown as '?' (one static buffer). */
const char *SfxShown(const char *name);

/* Prints the closing line and returns the exit status. */
int SfxSummary(const struct SfxOptions *options, long done, long failed);

#endif
