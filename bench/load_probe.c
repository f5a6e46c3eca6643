/* What loading the library costs a caller, for bench/measure.sh to count under valgrind:
 *
 *   load_probe library OBJECT   dlopen OBJECT, look the eight exports up and read every record: every
 *                               field of every install and upgrade step and every package line pointer,
 *                               and the first byte of every string they point to;
 *   load_probe empty OBJECT     dlopen OBJECT and nothing else (the baseline: an object with no content).
 *
 * Everything measured happens inside measured_region(), so that callgrind can count that function alone
 * (--toggle-collect=measured_region). Both modes print one line of the same length, so that the process
 * around the region does the same work (and the same allocations) in both. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "brinsql/brinsql.h"

#if defined(__GNUC__) && !defined(__clang__)
#define PROBE_REGION __attribute__((noinline, noclone, used))
#else
#define PROBE_REGION __attribute__((noinline, used))
#endif

static int failed = 0;

static void* look_up(void* lib, const char* name) {
  void* p = dlsym(lib, name);
  if (p == NULL) failed = 1;
  return p;
}

/* The POSIX way to turn dlsym's result into a function pointer. */
#define LOOK_UP(var, name) *(void**)(&(var)) = look_up(lib, name)

static uint64_t first_byte(const char* s) { return s == NULL ? 0 : (unsigned char)s[0]; }

static uint64_t read_library(void* lib) {
  GetInstallArrayFn install;
  GetCountFn num_install;
  GetUpgradeArrayFn upgrade;
  GetCountFn num_upgrade;
  GetLinesFn header;
  GetCountFn num_header;
  GetLinesFn body;
  GetCountFn num_body;
  LOOK_UP(install, "GetInstallArray");
  LOOK_UP(num_install, "GetNumInstallSteps");
  LOOK_UP(upgrade, "GetUpgradeArray");
  LOOK_UP(num_upgrade, "GetNumUpgradeSteps");
  LOOK_UP(header, "GetBatchUserPackageHeader");
  LOOK_UP(num_header, "GetNumStringsInHeader");
  LOOK_UP(body, "GetBatchUserPackageBody");
  LOOK_UP(num_body, "GetNumStringsInBody");
  if (failed) return 0;

  uint64_t sum = 0;
  const InstallStep* steps = install();
  /* No field of an install step and no package line is null; in an upgrade step two fields may be. */
  for (int32_t i = 0, n = num_install(); i < n; ++i)
    sum += (uint64_t)steps[i].stepClass + (unsigned char)steps[i].objectName[0] +
           (unsigned char)steps[i].sqlText[0];
  const UpgradeStep* chain = upgrade();
  for (int32_t i = 0, n = num_upgrade(); i < n; ++i)
    sum += (unsigned char)chain[i].version[0] + first_byte(chain[i].targetVersion) +
           (uint64_t)chain[i].action + (uint64_t)chain[i].mode + first_byte(chain[i].sqlText);
  const char* const* h = header();
  for (int32_t i = 0, n = num_header(); i < n; ++i) sum += (unsigned char)h[i][0];
  const char* const* b = body();
  for (int32_t i = 0, n = num_body(); i < n; ++i) sum += (unsigned char)b[i][0];
  return sum;
}

PROBE_REGION uint64_t measured_region(const char* path, int read, void** handle) {
  void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  *handle = lib;
  if (lib == NULL) return 0;
  return read ? read_library(lib) : 1;
}

int main(int argc, char** argv) {
  if (argc != 3 || (strcmp(argv[1], "library") != 0 && strcmp(argv[1], "empty") != 0)) {
    fprintf(stderr, "usage: load_probe library|empty OBJECT\n");
    return 2;
  }
  void* lib = NULL;
  const uint64_t sum = measured_region(argv[2], strcmp(argv[1], "library") == 0, &lib);
  if (lib == NULL) {
    fprintf(stderr, "load_probe: %s\n", dlerror());
    return 1;
  }
  if (failed) {
    fprintf(stderr, "load_probe: an export is missing\n");
    return 1;
  }
  printf("checksum %016llx\n", (unsigned long long)sum);
  dlclose(lib);
  return 0;
}
