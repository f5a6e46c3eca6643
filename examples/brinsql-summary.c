/*
 * brinsql-summary: a small consumer of the brinsql resource library.
 *
 * It loads the library through the platform loader by name, as an administration tool does, looks the
 * eight exports up, and prints a summary of the four tables: the install catalogue by statement class,
 * the upgrade chain from its first version to the release it reaches, and the two package texts.
 *
 *   brinsql-summary [LIBRARY]
 *
 * LIBRARY defaults to the library's soname (BRINSQL_SONAME, supplied by the build from the CMake package
 * or from pkg-config), which the loader finds on its search path. Exit status 0 on success, 1 when the
 * library cannot be loaded, lacks an export, or is of another release than the header.
 */
#define _GNU_SOURCE /* dladdr */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "brinsql/brinsql.h"

#ifndef BRINSQL_SONAME
#error "build with -DBRINSQL_SONAME=\"...\" (from the CMake package or from pkg-config)"
#endif

/* The names of the statement classes that the catalogue uses, by code. */
static const struct {
  int code;
  const char* name;
} kClasses[] = {
    {CreateTable, "CreateTable"},
    {CreateStatsTable, "CreateStatsTable"},
    {CreateView, "CreateView"},
    {AddConstraint, "AddConstraint"},
    {CreateIndex, "CreateIndex"},
    {CreateStatsIndex, "CreateStatsIndex"},
    {CreateSequence, "CreateSequence"},
    {CreateFunction, "CreateFunction"},
    {InsertRows, "InsertRows"},
    {GrantTable, "GrantTable"},
    {GrantStatsTable, "GrantStatsTable"},
    {GrantSequence, "GrantSequence"},
    {GrantFunction, "GrantFunction"},
    {RevokeTable, "RevokeTable"},
    {RevokeStatsTable, "RevokeStatsTable"},
    {RevokeSequence, "RevokeSequence"},
    {RevokeFunction, "RevokeFunction"},
    {DropTable, "DropTable"},
    {DropStatsTable, "DropStatsTable"},
    {DropConstraint, "DropConstraint"},
    {DropForeignKey, "DropForeignKey"},
    {DropView, "DropView"},
    {DropSequence, "DropSequence"},
    {DropFunction, "DropFunction"},
    {DemoCreateTable, "DemoCreateTable"},
    {DemoCreateIndex, "DemoCreateIndex"},
    {DemoGrant, "DemoGrant"},
    {DemoDropTable, "DemoDropTable"},
    {DemoDataScript, "DemoDataScript"},
    {DemoAnalyze, "DemoAnalyze"},
};

static const char* class_name(int code) {
  for (size_t i = 0; i < sizeof kClasses / sizeof kClasses[0]; ++i)
    if (kClasses[i].code == code) return kClasses[i].name;
  return "?";
}

/* Looks one export up; the POSIX way to turn dlsym's result into a function pointer. */
static int resolve(void* lib, const char* name, void* fn) {
  void* sym = dlsym(lib, name);
  if (sym == NULL) {
    fprintf(stderr, "brinsql-summary: the library does not export %s\n", name);
    return 0;
  }
  memcpy(fn, &sym, sizeof sym);
  return 1;
}

/* The line without its line feed, for printing. */
static void print_line(const char* label, const char* line) {
  size_t n = strlen(line);
  if (n > 0 && line[n - 1] == '\n') --n;
  printf("  %-6s %.*s\n", label, (int)n, line);
}

static size_t text_bytes(const char* const* lines, int count) {
  size_t bytes = 0;
  for (int i = 0; i < count; ++i) bytes += strlen(lines[i]);
  return bytes;
}

int main(int argc, char** argv) {
  const char* name = argc > 1 ? argv[1] : BRINSQL_SONAME;
  void* lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (lib == NULL) {
    fprintf(stderr, "brinsql-summary: %s\n", dlerror());
    return 1;
  }

  GetInstallArrayFn get_install;
  GetCountFn num_install;
  GetUpgradeArrayFn get_upgrade;
  GetCountFn num_upgrade;
  GetLinesFn get_header;
  GetCountFn num_header;
  GetLinesFn get_body;
  GetCountFn num_body;
  /* Every export is looked up, so that all the missing ones are named. */
  if (!(resolve(lib, "GetInstallArray", &get_install) & resolve(lib, "GetNumInstallSteps", &num_install) &
        resolve(lib, "GetUpgradeArray", &get_upgrade) & resolve(lib, "GetNumUpgradeSteps", &num_upgrade) &
        resolve(lib, "GetBatchUserPackageHeader", &get_header) &
        resolve(lib, "GetNumStringsInHeader", &num_header) &
        resolve(lib, "GetBatchUserPackageBody", &get_body) &
        resolve(lib, "GetNumStringsInBody", &num_body))) {
    dlclose(lib);
    return 1;
  }

  /* The install catalogue, by statement class in the order the classes first occur. */
  const InstallStep* steps = get_install();
  Dl_info where;
  printf("library  %s\n", dladdr(steps, &where) && where.dli_fname ? where.dli_fname : name);
  const int nsteps = num_install();
  int first_at[64];
  int count[64] = {0};
  int order[64];
  int nclasses = 0;
  for (int i = 0; i < nsteps; ++i) {
    const int c = steps[i].stepClass;
    if (c < 0 || c >= 64) continue;
    if (count[c]++ == 0) {
      first_at[c] = i;
      order[nclasses++] = c;
    }
  }
  printf("install catalogue: %d steps in %d statement classes\n", nsteps, nclasses);
  printf("  %-18s %4s %5s %5s\n", "class", "code", "steps", "first");
  for (int k = 0; k < nclasses; ++k)
    printf("  %-18s %4d %5d %5d\n", class_name(order[k]), order[k], count[order[k]], first_at[order[k]]);
  if (nsteps > 0) {
    printf("  first  %s %s\n", class_name(steps[0].stepClass), steps[0].objectName);
    printf("  last   %s %s\n", class_name(steps[nsteps - 1].stepClass), steps[nsteps - 1].objectName);
  }

  /* The upgrade chain: where it starts, what it reaches, how many steps carry a statement. */
  const UpgradeStep* chain = get_upgrade();
  const int nchain = num_upgrade();
  int statements = 0;
  for (int i = 0; i < nchain; ++i) statements += chain[i].sqlText != NULL;
  const char* reached = nchain > 0 ? chain[nchain - 1].targetVersion : NULL;
  printf("upgrade chain: %d steps, %d with a statement, from %s to %s\n", nchain, statements,
         nchain > 0 ? chain[0].version : "-", reached ? reached : "-");

  /* The package texts. */
  const char* const* header = get_header();
  const char* const* body = get_body();
  const int nheader = num_header();
  const int nbody = num_body();
  printf("package specification: %d lines, %zu bytes\n", nheader, text_bytes(header, nheader));
  if (nheader > 0) print_line("last", header[nheader - 1]);
  printf("package body: %d lines, %zu bytes\n", nbody, text_bytes(body, nbody));
  if (nbody > 0) print_line("last", body[nbody - 1]);

  /* The library and the header this program was built with must speak of the same release. */
  const int same = reached != NULL && strcmp(reached, BRINSQL_CURRENT_RELEASE) == 0;
  printf("release  %s\n", reached ? reached : "-");
  if (!same) fprintf(stderr, "brinsql-summary: the header is of release %s\n", BRINSQL_CURRENT_RELEASE);
  dlclose(lib);
  return same ? 0 : 1;
}
