// Loaded with LD_PRELOAD into one candidate of a storm: when
// KIZ_NET_STOP_AT_FSYNC is set, the first fsync of a file other than the
// answer file or the journal stops the process (SIGSTOP) before it happens.
// The scores table is then written, or being written, and its lock held;
// the storm kills the stopped candidate with SIGKILL from there.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

static int stopped;

static int spared(const char* path) {
  size_t n = strlen(path);
  return (n >= 4 && strcasecmp(path + n - 4, ".ASW") == 0) ||
         (n >= 4 && strcasecmp(path + n - 4, ".csv") == 0);
}

static void maybe_stop(int fd) {
  if (stopped || getenv("KIZ_NET_STOP_AT_FSYNC") == NULL) return;
  char link[64], path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return;
  path[n] = '\0';
  if (spared(path)) return;
  stopped = 1;
  raise(SIGSTOP);
}

int fsync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  maybe_stop(fd);
  return real(fd);
}

int fdatasync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
  maybe_stop(fd);
  return real(fd);
}
