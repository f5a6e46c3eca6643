/* Loads the library through the platform loader, as a C caller would, and checks the record layouts, the
 * counts, the null-pointer rules, identical pointers on repeated calls and the last upgrade step. */
#include <dlfcn.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "brinsql/brinsql.h"

/* Checks the library's C interface in two stages: the compiler verifies the record layouts, then
   main opens the library named on the command line, looks up its eight exports and calls them
   through function pointers. Both sym and CHECK add to the shared failures counter and carry on,
   so one run can report several faults. The exit status is 0 when everything held, 1 for a failure
   and 2 for a wrong command line. */
static int failures = 0;
static int checks = 0;

/* The do ... while (0) makes the macro a single statement, so it can be the whole body of a for
   loop, as in the header and body loops. A failed check does not stop the run, so code that reads
   through a checked pointer needs its own guard. */
#define CHECK(cond)                                                      \
  do {                                                                   \
    ++checks;                                                            \
    if (!(cond)) {                                                       \
      ++failures;                                                        \
      fprintf(stderr, "%s:%d: FAILED: %s\n", __FILE__, __LINE__, #cond); \
    }                                                                    \
  } while (0)

/* Plain records, fields in order, standard alignment. */
_Static_assert(offsetof(InstallStep, stepClass) == 0, "stepClass first");
_Static_assert(offsetof(InstallStep, objectName) == sizeof(void*), "objectName after the aligned code");
_Static_assert(offsetof(InstallStep, sqlText) == 2 * sizeof(void*), "sqlText last");
_Static_assert(sizeof(InstallStep) == 3 * sizeof(void*), "no packing");
_Static_assert(offsetof(UpgradeStep, version) == 0, "version first");
_Static_assert(offsetof(UpgradeStep, targetVersion) == sizeof(void*), "targetVersion second");
_Static_assert(offsetof(UpgradeStep, action) == 2 * sizeof(void*), "action third");
/* With 8-byte pointers action is at 16, mode at 20 and sqlText at 24. With 4-byte pointers mode
   and sqlText would both have to be at 12, so these assertions hold together only for 8-byte
   pointers. */
_Static_assert(offsetof(UpgradeStep, mode) == 2 * sizeof(void*) + 4, "mode fourth");
_Static_assert(offsetof(UpgradeStep, sqlText) == 3 * sizeof(void*), "sqlText last");
_Static_assert(sizeof(int32_t) == 4, "32-bit codes");

/* Returns the null after counting it, so that main can go through all eight lookups and name each
   missing export in one run. */
static void* sym(void* lib, const char* name) {
  void* p = dlsym(lib, name);
  if (p == NULL) {
    fprintf(stderr, "missing export %s\n", name);
    ++failures;
  }
  return p;
}

/* "x\n" and a bare "\n" pass; "x\r\n" and the empty string fail. The tests on n come first so that
   neither index falls before the start of the string. */
static int ends_in_newline(const char* s) {
  size_t n = strlen(s);
  return n > 0 && s[n - 1] == '\n' && (n < 2 || s[n - 2] != '\r');
}

/* The POSIX way to turn dlsym's result into a function pointer. */
#define LOAD(var, name) *(void**)(&(var)) = sym(lib, name)

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: abi_check LIBRARY\n");
    return 2;
  }
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (lib == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  GetInstallArrayFn install;
  LOAD(install, "GetInstallArray");
  GetCountFn num_install;
  LOAD(num_install, "GetNumInstallSteps");
  GetUpgradeArrayFn upgrade;
  LOAD(upgrade, "GetUpgradeArray");
  GetCountFn num_upgrade;
  LOAD(num_upgrade, "GetNumUpgradeSteps");
  GetLinesFn header;
  LOAD(header, "GetBatchUserPackageHeader");
  GetCountFn num_header;
  LOAD(num_header, "GetNumStringsInHeader");
  GetLinesFn body;
  LOAD(body, "GetBatchUserPackageBody");
  GetCountFn num_body;
  LOAD(num_body, "GetNumStringsInBody");
  /* Has to come before the first call, since a missing export leaves its function pointer null. */
  if (failures) return 1;

  /* Counts first or arrays first: either order, any number of times. */
  const InstallStep* steps = install();
  CHECK(num_install() == 1674);
  CHECK(install() == steps);
  CHECK(num_upgrade() == 76);
  CHECK(num_header() == 58);
  CHECK(num_body() == 1192);
  CHECK(upgrade() == upgrade());
  CHECK(header() == header());
  CHECK(body() == body());

  int empty = 0;
  for (int32_t i = 0; i < num_install(); ++i) {
    CHECK(steps[i].objectName != NULL && steps[i].sqlText != NULL);
    /* CHECK has only counted the null, so the loop must end here before the lines below read
       through it. */
    if (steps[i].objectName == NULL || steps[i].sqlText == NULL) break;
    CHECK(steps[i].stepClass >= 0 && steps[i].stepClass <= 42);
    CHECK(steps[i].sqlText[0] != '\0');
    if (steps[i].objectName[0] == '\0') ++empty;
  }
  CHECK(empty == 14);
  CHECK(steps[0].stepClass == CreateTable && strcmp(steps[0].objectName, "VOR4_ACCESS_PRIVS") == 0);
  CHECK(steps[1673].stepClass == InsertRows && strcmp(steps[1673].objectName, "VOR4_VERSIONS") == 0);
  CHECK(strcmp(steps[1661].sqlText, "demodata.sql") == 0);

  const UpgradeStep* chain = upgrade();
  int targets = 0, statements = 0;
  for (int32_t i = 0; i < num_upgrade(); ++i) {
    CHECK(chain[i].version != NULL);
    if (chain[i].targetVersion != NULL) ++targets;
    if (chain[i].sqlText != NULL) ++statements;
    CHECK(chain[i].mode >= 0 && chain[i].mode <= 2);
  }
  CHECK(targets == 3);
  /* The other 19 of the 76 steps have a null sqlText, which is valid for them. */
  CHECK(statements == 57);
  /* Together with the last step, index 75, these account for the three targets counted above. */
  CHECK(chain[0].targetVersion != NULL && chain[74].targetVersion != NULL);
  const UpgradeStep* last = &chain[num_upgrade() - 1];
  CHECK(strcmp(last->version, "4.1.10.0.1") == 0);
  CHECK(last->targetVersion != NULL && strcmp(last->targetVersion, BRINSQL_CURRENT_RELEASE) == 0);
  CHECK(last->targetVersion != NULL && strcmp(last->targetVersion, currentRelease) == 0);
  CHECK(last->action == 2 && last->mode == 2);
  CHECK(last->sqlText != NULL &&
        strcmp(last->sqlText, " UPDATE VOR4_VERSIONS SET VER_MIN_CODE_VER = '4.1.35.0.0' ") == 0);

  const char* const* h = header();
  const char* const* b = body();
  for (int32_t i = 0; i < num_header(); ++i) CHECK(h[i] != NULL && ends_in_newline(h[i]));
  for (int32_t i = 0; i < num_body(); ++i) CHECK(b[i] != NULL && ends_in_newline(b[i]));
  CHECK(strcmp(h[57], "END VOR4_BATCH_USER;\n") == 0);
  CHECK(strcmp(b[1191], "END VOR4_BATCH_USER;\n") == 0);

  /* The records and lines read above came from the library, so it is closed only after their last
     use. */
  dlclose(lib);
  printf("%d passed, %d failed\n", checks - failures, failures);
  return failures == 0 ? 0 : 1;
}
