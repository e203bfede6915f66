/* A disk whose every flush takes longer, for benchmarks of any build: loaded
 * with LD_PRELOAD, it makes fsync, fdatasync and syncfs sleep
 * SLOW_FSYNC_MS milliseconds (10 when unset) on the calling thread before
 * the real call, so the flush still reaches the disk. Nothing else changes.
 *
 *   LD_PRELOAD=build/bench/libslow_fsync_preload.so SLOW_FSYNC_MS=10 program ...
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <time.h>
#include <errno.h>

static long DelayMs(void) {
  static long delay = -1;
  if (delay < 0) {
    const char* text = getenv("SLOW_FSYNC_MS");
    char* end = NULL;
    long value = text ? strtol(text, &end, 10) : 10;
    if (!text || end == text || value < 0) value = 10;
    delay = value;
  }
  return delay;
}

static void Wait(void) {
  const int saved = errno;
  struct timespec left = {DelayMs() / 1000, (DelayMs() % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  errno = saved;
}

typedef int (*TFlush)(int);

static int Flush(const char* AName, TFlush* AReal, int AFd) {
  if (!*AReal) *AReal = (TFlush)dlsym(RTLD_NEXT, AName);
  Wait();
  return *AReal ? (*AReal)(AFd) : 0;
}

int fsync(int fd) {
  static TFlush real;
  return Flush("fsync", &real, fd);
}

int fdatasync(int fd) {
  static TFlush real;
  return Flush("fdatasync", &real, fd);
}

int syncfs(int fd) {
  static TFlush real;
  return Flush("syncfs", &real, fd);
}
