/*
 * The Windows build as a Windows caller sees it: loads brinsql.dll with LoadLibrary by name, resolves each
 * of the eight exports both by name and by its ordinal (1 to 8), requires the two to be the same function
 * and no ninth ordinal to exist, and checks the counts, the record layouts and a few records through the
 * functions found by ordinal.
 *
 *   dll_check.exe [DLL]      (default brinsql.dll, found by the loader's search order)
 *
 * Built with mingw-w64 and run under Wine by scripts/package-check.sh.
 */
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "brinsql/brinsql.h"

static int failures = 0;
static int checks = 0;

#define CHECK(cond)                                                      \
  do {                                                                   \
    ++checks;                                                            \
    if (!(cond)) {                                                       \
      ++failures;                                                        \
      fprintf(stderr, "%s:%d: FAILED: %s\n", __FILE__, __LINE__, #cond); \
    }                                                                    \
  } while (0)

/* The records of the 64-bit Windows ABI: plain, fields in order, standard alignment. */
_Static_assert(sizeof(void*) == 8, "a 64-bit build");
_Static_assert(offsetof(InstallStep, objectName) == 8 && sizeof(InstallStep) == 24, "InstallStep layout");
_Static_assert(offsetof(UpgradeStep, action) == 16 && offsetof(UpgradeStep, mode) == 20, "UpgradeStep codes");
_Static_assert(offsetof(UpgradeStep, sqlText) == 24 && sizeof(UpgradeStep) == 32, "UpgradeStep layout");

/* The exports in ordinal order: the name at index i carries ordinal i + 1. */
static const char* const kExports[8] = {
    "GetInstallArray",           "GetNumInstallSteps",    "GetUpgradeArray",         "GetNumUpgradeSteps",
    "GetBatchUserPackageHeader", "GetNumStringsInHeader", "GetBatchUserPackageBody", "GetNumStringsInBody",
};

static int lines_end_in_lf(const char* const* lines, int count) {
  for (int i = 0; i < count; ++i) {
    size_t n = lines[i] ? strlen(lines[i]) : 0;
    if (n == 0 || lines[i][n - 1] != '\n' || (n > 1 && lines[i][n - 2] == '\r')) return 0;
  }
  return 1;
}

int main(int argc, char** argv) {
  const char* name = argc > 1 ? argv[1] : "brinsql.dll";
  HMODULE dll = LoadLibraryA(name);
  if (dll == NULL) {
    fprintf(stderr, "cannot load %s: error %lu\n", name, (unsigned long)GetLastError());
    printf("0 passed, 1 failed\n");
    return 1;
  }
  char path[MAX_PATH] = "";
  GetModuleFileNameA(dll, path, sizeof path);
  printf("loaded %s\n", path);

  FARPROC by_ordinal[8];
  for (int i = 0; i < 8; ++i) {
    FARPROC by_name = GetProcAddress(dll, kExports[i]);
    by_ordinal[i] = GetProcAddress(dll, MAKEINTRESOURCEA(i + 1));
    if (by_name == NULL || by_ordinal[i] == NULL || by_name != by_ordinal[i])
      fprintf(stderr, "export %s, ordinal %d: by name %p, by ordinal %p\n", kExports[i], i + 1,
              (void*)by_name, (void*)by_ordinal[i]);
    CHECK(by_name != NULL && by_ordinal[i] == by_name);
  }
  CHECK(GetProcAddress(dll, MAKEINTRESOURCEA(9)) == NULL);
  if (failures) {
    printf("%d passed, %d failed\n", checks - failures, failures);
    return 1;
  }

  /* The functions as found by ordinal. */
  GetInstallArrayFn install = (GetInstallArrayFn)(void (*)(void))by_ordinal[0];
  GetCountFn num_install = (GetCountFn)(void (*)(void))by_ordinal[1];
  GetUpgradeArrayFn upgrade = (GetUpgradeArrayFn)(void (*)(void))by_ordinal[2];
  GetCountFn num_upgrade = (GetCountFn)(void (*)(void))by_ordinal[3];
  GetLinesFn header = (GetLinesFn)(void (*)(void))by_ordinal[4];
  GetCountFn num_header = (GetCountFn)(void (*)(void))by_ordinal[5];
  GetLinesFn body = (GetLinesFn)(void (*)(void))by_ordinal[6];
  GetCountFn num_body = (GetCountFn)(void (*)(void))by_ordinal[7];

  CHECK(num_install() == 1674);
  CHECK(num_upgrade() == 76);
  CHECK(num_header() == 58);
  CHECK(num_body() == 1192);
  CHECK(install() == install() && upgrade() == upgrade() && header() == header() && body() == body());

  const InstallStep* steps = install();
  const int nsteps = num_install();
  int nulls = 0, empty = 0, scripts = 0;
  for (int i = 0; i < nsteps; ++i) {
    if (steps[i].objectName == NULL || steps[i].sqlText == NULL) {
      ++nulls;
      continue;
    }
    empty += steps[i].objectName[0] == '\0';
    if (steps[i].stepClass == DemoDataScript) {
      ++scripts;
      CHECK(strcmp(steps[i].sqlText, "demodata.sql") == 0);
    }
  }
  CHECK(nulls == 0);
  CHECK(empty == 14);
  CHECK(scripts == 1);
  CHECK(steps[0].stepClass == CreateTable && strcmp(steps[0].objectName, "VOR4_ACCESS_PRIVS") == 0);
  CHECK(steps[nsteps - 1].stepClass == InsertRows &&
        strcmp(steps[nsteps - 1].objectName, "VOR4_VERSIONS") == 0);

  /* The last upgrade step, completed before any export could be called. */
  const UpgradeStep* last = &upgrade()[num_upgrade() - 1];
  CHECK(strcmp(last->version, "4.1.10.0.1") == 0);
  CHECK(last->targetVersion != NULL && strcmp(last->targetVersion, BRINSQL_CURRENT_RELEASE) == 0);
  CHECK(last->action == 2 && last->mode == 2);
  CHECK(last->sqlText != NULL &&
        strcmp(last->sqlText, " UPDATE VOR4_VERSIONS SET VER_MIN_CODE_VER = '4.1.35.0.0' ") == 0);

  /* Package lines end in a bare line feed; both texts end with the package's own END. */
  CHECK(lines_end_in_lf(header(), num_header()));
  CHECK(lines_end_in_lf(body(), num_body()));
  CHECK(strcmp(header()[num_header() - 1], "END VOR4_BATCH_USER;\n") == 0);
  CHECK(strcmp(body()[num_body() - 1], "END VOR4_BATCH_USER;\n") == 0);

  CHECK(FreeLibrary(dll));
  printf("%d passed, %d failed\n", checks - failures, failures);
  return failures == 0 ? 0 : 1;
}
