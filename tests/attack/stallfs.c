/* a file system whose one file, stall.png, answers its attributes at once
   and its open never (until the file system ends): a stalled network or
   FUSE mount, as a test needs one. usage: stallfs MOUNTPOINT (stays in the
   foreground; ended by a signal) */
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int fs_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  (void)fi;
  memset(st, 0, sizeof *st);
  if (strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
  }
  if (strcmp(path, "/stall.png") == 0) {
    st->st_mode = S_IFREG | 0444;
    st->st_nlink = 1;
    st->st_size = 100;
    return 0;
  }
  return -ENOENT;
}

static int fs_open(const char* path, struct fuse_file_info* fi) {
  (void)path, (void)fi;
  for (;;) pause(); /* ended with the file system */
  return 0;
}

static int fs_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t off, struct fuse_file_info* fi,
                      enum fuse_readdir_flags fl) {
  (void)off, (void)fi, (void)fl;
  if (strcmp(path, "/") != 0) return -ENOENT;
  fill(buf, ".", NULL, 0, 0);
  fill(buf, "..", NULL, 0, 0);
  fill(buf, "stall.png", NULL, 0, 0);
  return 0;
}

static const struct fuse_operations ops = {.getattr = fs_getattr, .open = fs_open, .readdir = fs_readdir};

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  char* av[] = {argv[0], "-f", argv[1], NULL};
  return fuse_main(3, av, &ops, NULL);
}
