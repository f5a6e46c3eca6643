/*
 * brinsql.h -- the interface of the brinsql resource library.
 *
 * The library holds, as constant data, every statement that an administration tool needs to create, seed,
 * open to a user, close, remove and upgrade a VOR repository, and the text of the PL/SQL package
 * VOR4_BATCH_USER. It does no database work and takes no input. Eight exported functions without arguments
 * hand out four constant tables and their lengths.
 *
 * Every pointer returned, and every pointer stored in the tables, refers to constant data with static
 * storage duration inside the library: valid while the library stays loaded, never to be modified or freed.
 * Equal strings may share storage; compare strings by content. Any number of threads may call the exports
 * and read the tables at once. No export fails.
 *
 * The tool is expected to load the library with the platform loader and look the eight functions up by
 * name; the function pointer types below serve that use.
 */
#ifndef BRINSQL_BRINSQL_H
#define BRINSQL_BRINSQL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The repository release that the install catalogue creates and the upgrade chain ends at. */
#define BRINSQL_CURRENT_RELEASE "4.1.11.0.0"

#ifdef __cplusplus
inline constexpr char currentRelease[] = BRINSQL_CURRENT_RELEASE;
#else
static const char currentRelease[] __attribute__((unused)) = BRINSQL_CURRENT_RELEASE;
#endif

/* Statement classes: the tag of every install step. Codes not listed are not used by any step. */
enum StepClass {
  CreateTable = 0,       /* creates one repository table, no constraints */
  CreateStatsTable = 1,  /* the same for VOR4_PLAN_TABLE and VOR4_QPP_STATS */
  CreateView = 3,        /* creates one catalogue view */
  AddConstraint = 4,     /* adds one named primary key, unique, foreign key or check constraint */
  CreateIndex = 5,       /* creates one non-unique index */
  CreateStatsIndex = 6,  /* the same on VOR4_QPP_STATS */
  CreateSequence = 7,    /* creates VOR4_ID_SEQ */
  CreateFunction = 9,    /* creates or replaces one stored function */
  InsertRows = 10,       /* inserts one seed row */
  GrantTable = 13,       /* grants select, insert, update, delete on one table to <USER> */
  GrantStatsTable = 14,  /* the same for one statistics table */
  GrantSequence = 16,    /* grants select on the sequence */
  GrantFunction = 17,    /* grants execute on one stored function */
  RevokeTable = 18,      /* revokes the four table privileges */
  RevokeStatsTable = 19, /* the same for one statistics table */
  RevokeSequence = 21,   /* revokes select on the sequence */
  RevokeFunction = 22,   /* revokes execute on one stored function */
  DropTable = 23,        /* drops one repository table, no cascade */
  DropStatsTable = 24,   /* drops one statistics table */
  DropConstraint = 25,   /* drops one primary key, unique or check constraint */
  DropForeignKey = 26,   /* drops one foreign key */
  DropView = 27,         /* drops one catalogue view */
  DropSequence = 29,     /* drops the sequence */
  DropFunction = 31,     /* drops one stored function */
  DemoCreateTable = 32,  /* creates one demonstration table */
  DemoCreateIndex = 34,  /* the demonstration index or one demonstration key */
  DemoGrant = 36,        /* grants select on one demonstration table to all users */
  DemoDropTable = 38,    /* drops one demonstration table */
  DemoDataScript = 40,   /* not a statement: the name of the demonstration data script */
  DemoAnalyze = 42       /* computes optimizer statistics for one demonstration table */
};

/* Upgrade actions: the action code of every upgrade step. Codes 1 to 3 carry a statement, which the tool
 * executes unchanged; they differ only in where they stand. Every other code carries none and names an
 * operation that the tool performs itself at that point of the chain, each code on one step only. The
 * codes 5 and 7 are not used. */
enum UpgradeAction {
  ActionDropStatement = 1,        /* the statement that drops the temporary developer-key function */
  ActionClosingStatement = 2,     /* the last statement of a phase: the last copy, the chain's last step */
  ActionStatement = 3,            /* any other statement: copies, key repairs, version row updates */
  ActionCheckComplete = 4,        /* checks that every object of the install catalogue is in place */
  ActionCreateSequence = 6,       /* creates VOR4_ID_SEQ above every identifier that the copy brings over */
  ActionDocumentsInPlace = 8,     /* the documents are in place after it, before their key repair */
  ActionBeforeCopy = 9,           /* the last preparation before the first copy */
  ActionAfterLeftOutRemoval = 10, /* follows the removal of what the copy leaves out */
  ActionCreateTables = 11,        /* creates the current-release tables beside the prior ones, no keys */
  ActionSeedUncopiedTables = 12,  /* seeds the tables that no copy fills (frequency units) */
  ActionRemoveLeftOut = 13,       /* removes what belongs to the summaries that the copy leaves out */
  ActionCreateViews = 14,         /* creates the catalogue views */
  ActionCreateFunctions = 15,     /* creates the stored functions */
  ActionSkipKeyItems = 16,        /* unique keys and key item links, which are not carried over */
  ActionSeedRegistry = 17,        /* seeds the built-in rows of the function registry */
  ActionMoveDocuments = 18,       /* moves the prior document store into VOR4_DOCUMENTS */
  ActionAddForeignKeys = 19,      /* adds the foreign keys */
  ActionCreateIndexes = 20,       /* creates the indexes */
  ActionAddChecks = 21,           /* adds the check constraints */
  ActionWriteVersionRow = 22,     /* writes the current-release version row */
  ActionConvertPrior = 23,        /* brings a prior release up to the layout that the copy reads */
  ActionAddKeys = 24              /* adds the primary and unique keys */
};

/* Upgrade modes: the second code of every upgrade step. */
enum UpgradeMode {
  ModeWithinRelease = 0, /* a step within the way from one release to the next */
  ModeReleaseEdge = 1,   /* the first step after a milestone, or one of the last three before one */
  ModeWholeRelease = 2   /* a milestone that leads from one release to the next in a single step */
};

/* The template language. An install step's sqlText is a statement of the native server's dialect in which
 * markers stand for what depends on the connection and the target; a tool expands every marker before the
 * statement reaches a server. A marker is one of the texts below, exactly as written (case matters); a '<'
 * that begins none of them is SQL text (an operator), and every marker that a step holds is expanded.
 *
 *   <NUMBER>       the server's numeric column type; a width may follow: <NUMBER>(10), <NUMBER>(22,2)
 *   <VARCHAR>      the variable-length character type, always followed by its width: <VARCHAR>(100)
 *   <DATE>         the date and time type
 *   <RAW>(n)       the binary string type of n bytes; n is in bytes, and a target that counts such a
 *                  type in another unit (bits) multiplies it; a <RAW> without a width is refused
 *   <LONG>         the long character type
 *   <LONGRAW>      the long binary type
 *   <not null>     NOT NULL after a column's type
 *   <null>         NULL after a column's type (the column may be empty)
 *   <INDCONSTORE>  the storage clause of the index of a primary or unique key, as the target gives it
 *                  (empty by default)
 *   <DISABLE>      after a check: the check is created but not enforced
 *   <IFNULL>(a, b)<ENDFUNC>
 *                  the null-substitution function around its arguments (nvl, or the ODBC escape
 *                  {fn IFNULL(a, b)} on an ODBC connection)
 *   <SCHEMA>       the owner's schema followed by '.', or nothing where no schema is given
 *   <USER>         the grantee; a statement that holds it cannot be expanded without one
 *   <NONODBC>native<ODBC>odbc<ENDNONODBC>
 *                  an alternation: the native text on a native connection, the ODBC text on an ODBC
 *                  connection. Neither text holds a marker, and alternations do not nest; an <ODBC> or
 *                  <ENDNONODBC> outside an alternation is refused.
 *
 * Steps of class DemoDataScript carry the name of a script file, not a template. The upgrade chain's
 * statements hold no markers. */

/* One step of the install catalogue. No field is ever null. */
typedef struct InstallStep {
  int32_t stepClass;      /* a StepClass code */
  const char* objectName; /* table or view concerned, "" where the step concerns none */
  const char* sqlText;    /* statement template; for DemoDataScript the name of a script file */
} InstallStep;

/* One step of the upgrade chain. targetVersion and sqlText may be null. */
typedef struct UpgradeStep {
  const char* version;       /* version label at which the step applies */
  const char* targetVersion; /* label reached after the step; null except on the milestone steps */
  int32_t action;            /* an UpgradeAction code */
  int32_t mode;              /* an UpgradeMode code */
  const char* sqlText;       /* statement to execute, or null where the action needs none */
} UpgradeStep;

#if defined(_WIN32)
#define BRINSQL_API
#elif defined(BRINSQL_BUILDING_LIBRARY)
#define BRINSQL_API __attribute__((visibility("default")))
#else
#define BRINSQL_API
#endif

/* Ordinal 1: the first of GetNumInstallSteps() install steps, in execution order. */
BRINSQL_API const InstallStep* GetInstallArray(void);
/* Ordinal 2: the number of install steps, 1674. */
BRINSQL_API int32_t GetNumInstallSteps(void);
/* Ordinal 3: the first of GetNumUpgradeSteps() upgrade steps, in order of application. */
BRINSQL_API const UpgradeStep* GetUpgradeArray(void);
/* Ordinal 4: the number of upgrade steps, 76. */
BRINSQL_API int32_t GetNumUpgradeSteps(void);
/* Ordinal 5: the lines of the package specification, each ending in a line feed. */
BRINSQL_API const char* const* GetBatchUserPackageHeader(void);
/* Ordinal 6: the number of specification lines, 58. */
BRINSQL_API int32_t GetNumStringsInHeader(void);
/* Ordinal 7: the lines of the package body, each ending in a line feed. */
BRINSQL_API const char* const* GetBatchUserPackageBody(void);
/* Ordinal 8: the number of body lines, 1192. */
BRINSQL_API int32_t GetNumStringsInBody(void);

/* Function pointer types for looking the exports up through the platform loader. */
typedef const InstallStep* (*GetInstallArrayFn)(void);
typedef const UpgradeStep* (*GetUpgradeArrayFn)(void);
typedef const char* const* (*GetLinesFn)(void);
typedef int32_t (*GetCountFn)(void);

#ifdef __cplusplus
}
#endif

#endif /* BRINSQL_BRINSQL_H */
