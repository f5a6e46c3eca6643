/* Libraries with all eight exports that break what a library promises, one fault each, chosen when built:
 * BRINSQL_BAD_COUNT (a count far beyond the one record there is), BRINSQL_BAD_NULL_STATEMENT (an install
 * step without a statement), BRINSQL_BAD_NULL_LINE (a package line that is a null pointer), and
 * BRINSQL_BAD_DATA_EXPORTS (the eight names exported as data instead of functions). */
#include <stddef.h>
#include <stdint.h>

#define EXPORT __attribute__((visibility("default")))

#ifdef BRINSQL_BAD_DATA_EXPORTS

/* The records' own layout: the interface's header declares the names as functions. */
struct Step {
  int32_t code;
  const char* object;
  const char* text;
};
struct Upgrade {
  const char *version, *target;
  int32_t action, mode;
  const char* text;
};

EXPORT const struct Step GetInstallArray[1] = {{0, "T", "CREATE TABLE T( A <NUMBER> <null> )"}};
EXPORT const int32_t GetNumInstallSteps = 1;
EXPORT const struct Upgrade GetUpgradeArray[1] = {{"4.1.10.0.1", "4.1.11.0.0", 2, 2, NULL}};
EXPORT const int32_t GetNumUpgradeSteps = 1;
EXPORT const char* const GetBatchUserPackageHeader[1] = {"END VOR4_BATCH_USER;\n"};
EXPORT const int32_t GetNumStringsInHeader = 1;
EXPORT const char* const GetBatchUserPackageBody[1] = {"END VOR4_BATCH_USER;\n"};
EXPORT const int32_t GetNumStringsInBody = 1;

#else

#include "brinsql/brinsql.h"

#ifdef BRINSQL_BAD_NULL_STATEMENT
#define STATEMENT NULL
#else
#define STATEMENT "CREATE TABLE T( A <NUMBER> <null> )"
#endif
#ifdef BRINSQL_BAD_NULL_LINE
#define LINE NULL
#else
#define LINE "END VOR4_BATCH_USER;\n"
#endif
#ifdef BRINSQL_BAD_COUNT
#define INSTALL_COUNT 2147483647
#else
#define INSTALL_COUNT 2
#endif

static const InstallStep steps[2] = {{0, "T", "CREATE TABLE T( A <NUMBER> <null> )"}, {0, "U", STATEMENT}};
static const UpgradeStep chain[1] = {{"4.1.10.0.1", "4.1.11.0.0", 2, 2, NULL}};
static const char* const header[2] = {"CREATE OR REPLACE PACKAGE VOR4_BATCH_USER AS\n", LINE};
static const char* const body[1] = {"END VOR4_BATCH_USER;\n"};

EXPORT const InstallStep* GetInstallArray(void) { return steps; }
EXPORT int32_t GetNumInstallSteps(void) { return INSTALL_COUNT; }
EXPORT const UpgradeStep* GetUpgradeArray(void) { return chain; }
EXPORT int32_t GetNumUpgradeSteps(void) { return 1; }
EXPORT const char* const* GetBatchUserPackageHeader(void) { return header; }
EXPORT int32_t GetNumStringsInHeader(void) { return 2; }
EXPORT const char* const* GetBatchUserPackageBody(void) { return body; }
EXPORT int32_t GetNumStringsInBody(void) { return 1; }

#endif
