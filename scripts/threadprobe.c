/* Preloaded into test programs by scripts/test.sh: records the path of every program whose
 * own code starts a thread (directly or through std::thread), so the test script can check
 * that each such test carries the "threaded" label and runs under ThreadSanitizer. Threads
 * that libraries start for themselves (the GL driver's, libcurl's resolver) do not count. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int (*create_fn)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

struct range {
  uintptr_t lo[16], hi[16];
  int n;
};

static int mainProgram(struct dl_phdr_info* info, size_t size, void* data) {
  (void)size;
  struct range* r = data;
  for (int i = 0; i < info->dlpi_phnum && r->n < 16; ++i) {
    if (info->dlpi_phdr[i].p_type != PT_LOAD) continue;
    r->lo[r->n] = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
    r->hi[r->n] = r->lo[r->n] + info->dlpi_phdr[i].p_memsz;
    ++r->n;
  }
  return 1; /* the first object is the program itself */
}

static int inProgram(void* addr) {
  static struct range r;
  static int ready;
  if (!ready) {
    dl_iterate_phdr(mainProgram, &r);
    ready = 1;
  }
  for (int i = 0; i < r.n; ++i)
    if ((uintptr_t)addr >= r.lo[i] && (uintptr_t)addr < r.hi[i]) return 1;
  return 0;
}

static int inLibstdcxx(void* addr) {
  Dl_info info;
  return dladdr(addr, &info) && info.dli_fname && strstr(info.dli_fname, "libstdc++");
}

int pthread_create(pthread_t* t, const pthread_attr_t* attr, void* (*fn)(void*), void* arg) {
  static create_fn real;
  static int recorded;
  if (!real) real = (create_fn)dlsym(RTLD_NEXT, "pthread_create");
  void* frames[4];
  int n = backtrace(frames, 4);
  int ours = (n > 1 && inProgram(frames[1])) || (n > 2 && inLibstdcxx(frames[1]) && inProgram(frames[2]));
  const char* out = getenv("KIVO_THREAD_PROBE");
  if (ours && !recorded && out) {
    recorded = 1;
    char path[4096];
    ssize_t len = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (len > 0) {
      path[len++] = '\n';
      int fd = open(out, O_WRONLY | O_APPEND | O_CREAT, 0644);
      if (fd >= 0) {
        (void)!write(fd, path, (size_t)len);
        close(fd);
      }
    }
  }
  return real(t, attr, fn, arg);
}
