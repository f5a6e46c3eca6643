// Seed rows of the function registry: the built-in functions and operators, their categories, the links
// that list functions under categories, and the argument descriptions.
//
// The records below hold only what differs from row to row. The house rules fill in the rest: developer
// keys 'VOR_' followed by the row's identifier, description message numbers, external names, the analytic
// copies of the aggregate functions, the link and argument identifiers, and the standard audit block.
#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue/model.h"

namespace brinsql::catalogue {

namespace {

// ---------------------------------------------------------------------------------------------------------
// Functions

constexpr int kUnbounded = -1;  // no upper bound on the number of arguments: written as null
// Category identifiers start at 4000, so 0 cannot clash with one. The link loop in
// function_registry_rows() tests for this value and writes no link; "||" (103) and "ROWID" (113)
// are examples.
constexpr int kNoCategory = 0;  // listed under no category

// Flags of a function record.
constexpr unsigned kPlain = 0;
// resolve() drops exactly one character for this flag, so the overload number must stay a single
// digit. ATAN2, NVL2 and REGR_R2 also end in a digit, but there it belongs to the real name; they
// stay kPlain, or their external names would lose it.
constexpr unsigned kOverload = 1u << 0;     // the name's final digit tells overloads apart; not external
// Sets FUN_HIDDEN and nothing more: a hidden function still gets its row, and a link if it has a
// category, as "WHEN" (163) does under 4014.
constexpr unsigned kHidden = 1u << 1;       // not offered to users directly
// Written inverted, as FUN_AVAILABLE 0. The flags are separate bits and may be combined: "EXISTS"
// (123) carries kHidden | kUnavailable, giving FUN_HIDDEN 1 and FUN_AVAILABLE 0.
constexpr unsigned kUnavailable = 1u << 2;  // may not be used

// The table fills this record by position, and five of its numbers stand side by side, so two
// swapped values still compile. {8, "LOG", 10, 2, 2, 2, 4012, kPlain} reads as type 10, result
// type 2, at least two and at most two arguments, category 4012.
struct Function {
  // Has to be unique across kFunctions and kCopies, which nothing checks. The copies, the argument
  // records, the developer key and the description message number all hang on it, so renumbering a
  // function means changing its references too.
  int id;
  // A view of a string literal, which lives as long as the program. Overloads carry their digit
  // here, as in "TO_CHAR1" to "TO_CHAR3", so that their names differ.
  std::string_view name;
  int type;       // function type code
  int data_type;  // data type code of the result
  // Equal bounds mean a fixed number of arguments: SYSDATE has 0 and 0, SUBSTR 2 and 3 because its
  // third argument may be left out.
  int min_args;
  int max_args;  // kUnbounded for none
  // A single value, so a function is listed under one category at most. A second listing takes a
  // second function record, which is what the analytic copies are.
  int category;  // kNoCategory for none
  unsigned flags;
};

// clang-format off
constexpr Function kFunctions[] = {
    {1, "SUM", 4, 2, 1, 1, 4008, kPlain},
    {2, "CEIL", 10, 2, 1, 1, 4012, kPlain},
    {3, "COS", 10, 2, 1, 1, 4012, kPlain},
    {4, "COSH", 10, 2, 1, 1, 4012, kPlain},
    {5, "EXP", 10, 2, 1, 1, 4012, kPlain},
    {6, "FLOOR", 10, 2, 1, 1, 4012, kPlain},
    {7, "LN", 10, 2, 1, 1, 4012, kPlain},
    {8, "LOG", 10, 2, 2, 2, 4012, kPlain},
    {9, "MOD", 10, 2, 2, 2, 4012, kPlain},
    {10, "POWER", 10, 2, 2, 2, 4012, kPlain},
    {11, "ROUND1", 10, 2, 1, 2, 4012, kOverload},
    {12, "SIGN", 10, 2, 1, 1, 4012, kPlain},
    {13, "SIN", 10, 2, 1, 1, 4012, kPlain},
    {14, "SINH", 10, 2, 1, 1, 4012, kPlain},
    {15, "SQRT", 10, 2, 1, 1, 4012, kPlain},
    {16, "TAN", 10, 2, 1, 1, 4012, kPlain},
    {17, "TANH", 10, 2, 1, 1, 4012, kPlain},
    {18, "TRUNC1", 10, 2, 1, 2, 4012, kOverload},
    {19, "CHR", 5, 1, 1, 1, 4016, kPlain},
    {20, "CONCAT", 5, 1, 2, 2, 4016, kPlain},
    {21, "INITCAP", 5, 1, 1, 1, 4016, kPlain},
    {22, "LOWER", 5, 1, 1, 1, 4016, kPlain},
    {23, "LPAD", 5, 1, 2, 3, 4016, kPlain},
    {24, "LTRIM", 5, 1, 1, 2, 4016, kPlain},
    {25, "NLS_INITCAP", 5, 1, 1, 2, 4016, kPlain},
    {26, "NLS_LOWER", 5, 1, 1, 2, 4016, kPlain},
    {27, "NLS_UPPER", 5, 1, 1, 2, 4016, kPlain},
    {28, "REPLACE", 5, 1, 2, 3, 4016, kPlain},
    {29, "RPAD", 5, 1, 2, 3, 4016, kPlain},
    {30, "RTRIM", 5, 1, 1, 2, 4016, kPlain},
    {31, "SOUNDEX", 5, 1, 1, 1, 4016, kPlain},
    {32, "SUBSTR", 5, 1, 2, 3, 4016, kPlain},
    {33, "SUBSTRB", 5, 1, 2, 3, 4016, kPlain},
    {34, "TRANSLATE", 5, 1, 3, 3, 4016, kPlain},
    {35, "UPPER", 5, 1, 1, 1, 4016, kPlain},
    {36, "ASCII", 5, 2, 1, 1, 4016, kPlain},
    {37, "INSTR", 5, 2, 2, 4, 4016, kPlain},
    {38, "INSTRB", 5, 2, 2, 4, 4016, kPlain},
    {39, "LENGTH", 5, 2, 1, 1, 4016, kPlain},
    {40, "LENGTHB", 5, 2, 1, 1, 4016, kPlain},
    {41, "NLSSORT", 5, 1, 1, 2, 4016, kPlain},
    {42, "ADD_MONTHS", 9, 4, 2, 2, 4006, kPlain},
    {43, "LAST_DAY", 9, 4, 1, 1, 4006, kPlain},
    {44, "MONTHS_BETWEEN", 9, 2, 2, 2, 4006, kPlain},
    {45, "NEW_TIME", 9, 4, 3, 3, 4006, kPlain},
    {46, "NEXT_DAY", 9, 4, 2, 2, 4006, kPlain},
    {47, "ROUND2", 9, 4, 1, 2, 4006, kOverload},
    {48, "SYSDATE", 9, 4, 0, 0, 4006, kPlain},
    {49, "TRUNC2", 9, 4, 1, 2, 4006, kOverload},
    {50, "CHARTOROWID", 6, 7, 1, 1, 4002, kPlain},
    {51, "CONVERT", 6, 1, 2, 3, 4002, kPlain},
    {52, "HEXTORAW", 6, 5, 1, 1, 4002, kPlain},
    {53, "RAWTOHEX", 6, 1, 1, 1, 4002, kPlain},
    {54, "ROWIDTOCHAR", 6, 1, 1, 1, 4002, kPlain},
    {55, "TO_CHAR1", 6, 1, 1, 3, 4002, kOverload},
    {56, "TO_CHAR2", 6, 1, 1, 3, 4002, kOverload},
    {57, "TO_CHAR3", 6, 1, 1, 2, 4002, kOverload},
    {58, "TO_DATE", 6, 4, 1, 3, 4002, kPlain},
    {59, "TO_LABEL", 6, 9, 1, 2, 4002, kPlain},
    {60, "TO_MULTI_BYTE", 6, 1, 1, 1, 4002, kPlain},
    {61, "TO_NUMBER", 6, 2, 1, 3, 4002, kPlain},
    {62, "TO_SINGLE_BYTE", 6, 1, 1, 1, 4002, kPlain},
    {63, "DUMP", 7, 1, 1, 4, 4014, kPlain},
    {64, "GREATEST", 7, 0, 2, kUnbounded, 4014, kPlain},
    {65, "GREATEST_LB", 7, 9, 2, kUnbounded, 4014, kPlain},
    {66, "LEAST", 7, 0, 2, kUnbounded, 4014, kPlain},
    {67, "LEAST_UB", 7, 9, 2, kUnbounded, 4014, kPlain},
    {68, "NVL", 7, 0, 2, 2, 4014, kPlain},
    {69, "UID", 7, 2, 0, 0, 4014, kPlain},
    {70, "USER", 7, 1, 0, 0, 4014, kPlain},
    {71, "USERENV", 7, 1, 1, 1, 4014, kPlain},
    {72, "VSIZE", 7, 2, 1, 1, 4014, kPlain},
    {73, "COUNT", 4, 2, 1, 1, 4008, kPlain},
    {74, "GLB", 4, 1, 1, 1, 4008, kPlain},
    {75, "LUB", 4, 1, 1, 1, 4008, kPlain},
    {76, "MAX", 4, 0, 1, 1, 4008, kPlain},
    {77, "MIN", 4, 0, 1, 1, 4008, kPlain},
    {78, "STDDEV", 4, 2, 1, 1, 4008, kPlain},
    {79, "ABS", 10, 2, 1, 1, 4012, kPlain},
    {80, "VARIANCE", 4, 2, 1, 1, 4008, kPlain},
    {81, "=", 1, 10, 2, 2, 4000, kPlain},
    {82, "<>", 1, 10, 2, 2, 4000, kPlain},
    {83, ">", 1, 10, 2, 2, 4000, kPlain},
    {84, "<", 1, 10, 2, 2, 4000, kPlain},
    {85, "<=", 1, 10, 2, 2, 4000, kPlain},
    {86, ">=", 1, 10, 2, 2, 4000, kPlain},
    {87, "LIKE", 1, 10, 2, 2, 4000, kPlain},
    {88, "IN", 1, 10, 2, kUnbounded, 4000, kPlain},
    {89, "IS NULL", 1, 10, 1, 1, 4000, kPlain},
    {90, "IS NOT NULL", 1, 10, 1, 1, 4000, kPlain},
    {91, "NOT IN", 1, 10, 2, kUnbounded, 4000, kPlain},
    {92, "BETWEEN", 1, 10, 3, 3, 4000, kPlain},
    {93, "NOT BETWEEN", 1, 10, 3, 3, 4000, kPlain},
    {94, "+", 2, 0, 2, 2, 4012, kPlain},
    {95, "-1", 2, 0, 2, 2, 4012, kOverload},
    {96, "*", 2, 2, 2, 2, 4012, kPlain},
    {97, "/", 2, 2, 2, 2, 4012, kPlain},
    {98, "AND", 3, 10, 2, kUnbounded, 4010, kPlain},
    {99, "OR", 3, 10, 2, kUnbounded, 4010, kPlain},
    {100, "NOT LIKE", 1, 10, 2, 2, 4000, kPlain},
    {101, "NOT", 3, 10, 1, 1, 4010, kPlain},
    {102, "DECODE", 7, 0, 3, kUnbounded, 4014, kPlain},
    {103, "||", 5, 1, 2, 2, kNoCategory, kPlain},
    {104, "!=", 1, 10, 2, 2, 4000, kPlain},
    {105, "^=", 1, 10, 2, 2, kNoCategory, kPlain},
    {106, "()", 2, 0, 1, kUnbounded, kNoCategory, kPlain},
    {107, "AVG", 4, 2, 1, 1, 4008, kPlain},
    {108, "VOR_DATE_TRUNC", 9, 4, 2, 2, 4006, kPlain},
    {109, "SUM_SQUARES", 4, 2, 1, 1, 4008, kPlain},
    {110, "Detail", 7, 0, 1, 1, kNoCategory, kPlain},
    {111, "ROWCOUNT", 4, 2, 0, 0, 4008, kPlain},
    {112, "ROWNUM", 7, 2, 0, 0, 4014, kPlain},
    {113, "ROWID", 7, 7, 0, 0, kNoCategory, kPlain},
    {114, "-2", 2, 2, 1, 1, kNoCategory, kOverload},
    {115, "NULL", 7, 0, 0, 0, kNoCategory, kPlain},
    {116, "AVG_DISTINCT", 4, 2, 1, 1, 4008, kPlain},
    {117, "COUNT_DISTINCT", 4, 2, 1, 1, 4008, kPlain},
    {118, "MAX_DISTINCT", 4, 2, 1, 1, 4008, kPlain},
    {119, "MIN_DISTINCT", 4, 2, 1, 1, 4008, kPlain},
    {120, "STDDEV_DISTINCT", 4, 2, 1, 1, 4008, kPlain},
    {121, "SUM_DISTINCT", 4, 2, 1, 1, 4008, kPlain},
    {122, "VARIANCE_DISTINCT", 4, 2, 1, 1, 4008, kPlain},
    {123, "EXISTS", 1, 10, 1, 1, 4000, kHidden | kUnavailable},
    {124, "ANY", 1, 10, 1, 1, 4014, kHidden | kUnavailable},
    {125, "ALL", 1, 10, 1, 1, 4014, kHidden | kUnavailable},
    {126, "2_Pass_Percentage", 11, 2, 1, 2, kNoCategory, kHidden},
    {127, "2_Pass_Rank", 11, 2, 1, 2, kNoCategory, kHidden},
    {128, "TIMESTAMPADD", 9, 4, 2, 2, 4006, kHidden | kUnavailable},
    {129, "TIMESTAMPDIFF", 9, 4, 2, 2, 4006, kHidden | kUnavailable},
    {130, "RANK", 13, 2, 0, 0, 4018, kPlain},
    {131, "DENSE_RANK", 13, 2, 0, 0, 4018, kPlain},
    {132, "PERCENT_RANK", 13, 2, 0, 0, 4018, kPlain},
    {133, "CUME_DIST", 13, 2, 0, 0, 4018, kPlain},
    {134, "NTILE", 13, 2, 1, 1, 4018, kPlain},
    {135, "LAG", 13, 0, 2, 2, 4018, kPlain},
    {136, "LEAD", 13, 0, 2, 2, 4018, kPlain},
    {137, "OVER", 13, 0, 1, 4, 4018, kHidden},
    {138, "PARTITION", 13, 0, 1, kUnbounded, 4018, kHidden},
    {139, "ORDER", 13, 0, 1, kUnbounded, 4018, kHidden},
    {140, "NPASSORDERCOMP", 13, 0, 1, 3, 4018, kHidden},
    {141, "ASC", 14, 1, 0, 0, 4018, kHidden},
    {142, "DESC", 14, 1, 0, 0, 4018, kHidden},
    {143, "NULLSFIRST", 14, 1, 0, 0, 4018, kHidden},
    {144, "NULLSLAST", 14, 1, 0, 0, 4018, kHidden},
    {145, "WINDOW", 13, 0, 2, 2, 4018, kHidden},
    {146, "ROWS", 14, 1, 0, 0, 4018, kHidden},
    {147, "RANGE", 14, 1, 0, 0, 4018, kHidden},
    {148, "NPASSBETWEEN", 13, 0, 2, 2, 4018, kHidden},
    {149, "NPASSBETWEENCOMP", 13, 0, 1, 4, 4018, kHidden},
    {150, "UNBOUNDEDPRECEDING", 14, 1, 0, 0, 4018, kHidden},
    {151, "UNBOUNDEDFOLLOWING", 14, 1, 0, 0, 4018, kHidden},
    {152, "CURRENTROW", 14, 1, 0, 0, 4018, kHidden},
    {153, "PRECEDING", 14, 1, 0, 0, 4018, kHidden},
    {154, "FOLLOWING", 14, 1, 0, 0, 4018, kHidden},
    {155, "INTERVAL", 14, 1, 0, 0, 4018, kHidden},
    {156, "YEAR", 14, 1, 1, 2, 4018, kHidden},
    {157, "MONTH", 14, 1, 1, 2, 4018, kHidden},
    {158, "DAY", 14, 1, 1, 2, 4018, kHidden},
    {159, "HOUR", 14, 1, 1, 2, 4018, kHidden},
    {160, "MINUTE", 14, 1, 1, 2, 4018, kHidden},
    {161, "SECOND", 14, 1, 1, 2, 4018, kHidden},
    {162, "CASE", 7, 0, 1, kUnbounded, 4014, kPlain},
    {163, "WHEN", 7, 0, 2, 2, 4014, kHidden},
    {164, "ELSE", 7, 0, 1, 1, 4014, kHidden},
    {165, "NUMTODSINTERVAL", 13, 0, 2, 2, 4002, kPlain},
    {166, "NUMTOYMINTERVAL", 13, 0, 2, 2, 4002, kPlain},
    {167, "INTERVALPRECISION", 13, 0, 1, 2, 4018, kHidden},
    {168, "ACOS", 10, 2, 1, 1, 4012, kPlain},
    {169, "ATAN", 10, 2, 1, 1, 4012, kPlain},
    {170, "ATAN2", 10, 2, 2, 2, 4012, kPlain},
    {171, "ASIN", 10, 2, 1, 1, 4012, kPlain},
    {172, "NVL2", 7, 0, 3, 3, 4014, kPlain},
    {173, "CORR", 4, 2, 2, 2, 4008, kPlain},
    {174, "COVAR_POP", 4, 2, 2, 2, 4008, kPlain},
    {175, "COVAR_SAMP", 4, 2, 2, 2, 4008, kPlain},
    {176, "REGR_SLOPE", 4, 2, 2, 2, 4008, kPlain},
    {177, "REGR_INTERCEPT", 4, 2, 2, 2, 4008, kPlain},
    {178, "REGR_COUNT", 4, 2, 2, 2, 4008, kPlain},
    {179, "REGR_R2", 4, 2, 2, 2, 4008, kPlain},
    {180, "REGR_AVGX", 4, 2, 2, 2, 4008, kPlain},
    {181, "REGR_AVGY", 4, 2, 2, 2, 4008, kPlain},
    {182, "REGR_SXX", 4, 2, 2, 2, 4008, kPlain},
    {183, "REGR_SYY", 4, 2, 2, 2, 4008, kPlain},
    {184, "REGR_SXY", 4, 2, 2, 2, 4008, kPlain},
    {185, "STDDEV_POP", 4, 2, 1, 1, 4008, kPlain},
    {186, "STDDEV_SAMP", 4, 2, 1, 1, 4008, kPlain},
    {187, "VAR_POP", 4, 2, 1, 1, 4008, kPlain},
    {188, "VAR_SAMP", 4, 2, 1, 1, 4008, kPlain},
    {189, "FIRST_VALUE", 13, 0, 1, 1, 4018, kPlain},
    {190, "LAST_VALUE", 13, 0, 1, 1, 4018, kPlain},
    {191, "RATIO_TO_REPORT", 13, 2, 1, 1, 4018, kPlain},
    {192, "ROW_NUMBER", 13, 2, 0, 0, 4018, kPlain},
};
// clang-format on

// The analytic copies of aggregate functions: the copy's identifier and the function it repeats. A copy is
// named after the repeated function with a "1" appended, is listed under the analytic category, and shares
// everything else with the repeated function, its description message number included.
struct Copy {
  // Continues the numbering of kFunctions: declared functions end at 192, copies run from 193 to
  // 222. A new declared function therefore cannot simply take 193.
  int id;
  // Has to name an entry of kFunctions. Another copy's identifier does not work, because
  // function_by_id() searches the declared functions alone and throws for anything else.
  int of;
};

// clang-format off
constexpr Copy kCopies[] = {
    {193, 1},   {194, 73},  {195, 76},  {196, 77},  {197, 78},  {198, 80},  {199, 107}, {200, 121},
    {201, 117}, {202, 118}, {203, 119}, {204, 120}, {205, 122}, {206, 116}, {207, 173}, {208, 174},
    {209, 175}, {210, 176}, {211, 177}, {212, 178}, {213, 179}, {214, 180}, {215, 181}, {216, 182},
    {217, 183}, {218, 184}, {219, 185}, {220, 186}, {221, 187}, {222, 188},
};
// clang-format on

constexpr int kAnalyticCategory = 4018;
// SUM (1) gets message 2001 and ROW_NUMBER (192) gets 2192. Category descriptions begin at 2200,
// so a declared function numbered 200 would share its message with category 4000.
constexpr int kFunctionDescriptionBase = 2000;  // description message number: 2000 + identifier

// ---------------------------------------------------------------------------------------------------------
// Categories: name message number FC_ID - 2800, description message number FC_ID - 1800.

constexpr int kCategories[] = {4000, 4002, 4004, 4006, 4008, 4010, 4012, 4014, 4016, 4018};
// Category 4000 takes its name from message 1200 and category 4018 from message 1218.
constexpr int kCategoryNameOffset = -2800;
// Category 4000 takes its description from message 2200 and category 4018 from 2218, which is 1000
// above the name message in each case.
constexpr int kCategoryDescriptionOffset = -1800;

// ---------------------------------------------------------------------------------------------------------
// Links: one per categorised function, in function order, numbered from 700 with one number left out.

constexpr int kFirstLinkId = 700;
// The identifier that link numbering jumps over. Functions 1 to 102 take links 700 to 801, 103 has
// no category, 104 takes 802, 105 and 106 have none, and so 107 (AVG) gets 804 instead of 803.
// Links after it are shifted by one as well.
constexpr int kUnusedLinkId = 803;

// ---------------------------------------------------------------------------------------------------------
// Arguments: per function, its arguments in position order, as name message number and data type code.
// Identifiers run from 300 in the order of the records.

constexpr int kFirstArgumentId = 300;

// One argument of one function. Its identifier and position are not stored; both follow from where
// the entry stands in kArguments.
struct Argument {
  // Message numbers are shared between functions: 3000 names the first argument of "=" as well as
  // that of BETWEEN. Changing the text behind one changes it for every function that uses it.
  int name_mn;
  int data_type;
  bool optional;
};

// Keeps the optional flag readable in the table: req() is an argument that must be given, opt()
// one that may be left out. SUBSTR (32) is req, req, opt, in line with its bounds of 2 and 3.
constexpr Argument req(int name_mn, int data_type) { return {name_mn, data_type, false}; }
// In the records, optional arguments come after the required ones. Being optional does not affect
// numbering: an optional argument takes an identifier and a position like any other.
constexpr Argument opt(int name_mn, int data_type) { return {name_mn, data_type, true}; }

// The list need not be as long as the function's upper bound. DECODE (102) has no upper bound, yet
// six arguments are described: three required, matching its minimum of 3, and three optional.
struct Arguments {
  // A copy does not inherit the arguments of the function it repeats. They are looked up under its
  // own identifier, which is why 193 has a record beside that of 1.
  int function;
  // An initializer_list does not own its elements. Here the arrays behind it live as long as
  // kArguments, because the records are aggregates initialised in place at namespace scope. Giving
  // this struct a constructor, or building such a record from a temporary list, would leave the
  // list dangling.
  std::initializer_list<Argument> arguments;
};

// clang-format off
const Arguments kArguments[] = {
    {104, {req(3000, 0), req(3001, 0)}},
    {84, {req(3000, 0), req(3001, 0)}},
    {85, {req(3000, 0), req(3001, 0)}},
    {82, {req(3000, 0), req(3001, 0)}},
    {81, {req(3000, 0), req(3001, 0)}},
    {83, {req(3000, 0), req(3001, 0)}},
    {86, {req(3000, 0), req(3001, 0)}},
    {92, {req(3000, 0), req(3002, 0), req(3003, 0)}},
    {88, {req(3000, 0), req(3004, 0)}},
    {89, {req(3000, 0)}},
    {90, {req(3000, 0)}},
    {87, {req(3000, 1), req(3005, 1)}},
    {101, {req(3006, 10)}},
    {93, {req(3000, 0), req(3002, 0), req(3003, 0)}},
    {91, {req(3000, 0), req(3004, 0)}},
    {100, {req(3000, 1), req(3005, 1)}},
    {105, {req(3000, 0), req(3001, 0)}},
    {96, {req(3011, 2), req(3014, 2)}},
    {94, {req(3011, 2), req(3014, 2)}},
    {95, {req(3011, 2), req(3014, 2)}},
    {97, {req(3011, 2), req(3014, 2)}},
    {98, {req(3007, 10), req(3008, 10)}},
    {99, {req(3007, 10), req(3008, 10)}},
    {107, {req(3011, 2)}},
    {73, {req(3001, 0)}},
    {74, {req(3009, 9)}},
    {75, {req(3009, 9)}},
    {76, {req(3001, 0)}},
    {77, {req(3001, 0)}},
    {78, {req(3011, 2)}},
    {1, {req(3011, 2)}},
    {80, {req(3011, 2)}},
    {36, {req(3010, 1)}},
    {50, {req(3010, 1)}},
    {19, {req(3011, 2)}},
    {20, {req(3012, 1), req(3013, 1)}},
    {21, {req(3010, 1)}},
    {37, {req(3012, 1), req(3013, 1), opt(3011, 2), opt(3014, 2)}},
    {38, {req(3012, 1), req(3013, 1), opt(3011, 2), opt(3014, 2)}},
    {43, {req(3015, 4)}},
    {39, {req(3010, 1)}},
    {40, {req(3010, 1)}},
    {22, {req(3010, 1)}},
    {23, {req(3012, 1), req(3011, 2), opt(3013, 1)}},
    {24, {req(3010, 1), opt(3016, 1)}},
    {44, {req(3017, 4), req(3018, 4)}},
    {45, {req(3015, 4), req(3019, 1), req(3020, 1)}},
    {46, {req(3015, 4), req(3010, 1)}},
    {41, {req(3010, 1), opt(3021, 1)}},
    {25, {req(3010, 1), opt(3021, 1)}},
    {26, {req(3010, 1), opt(3021, 1)}},
    {27, {req(3010, 1), opt(3021, 1)}},
    {28, {req(3010, 1), req(3022, 1), opt(3023, 1)}},
    {47, {req(3015, 4), opt(3024, 1)}},
    {29, {req(3012, 1), req(3011, 2), opt(3013, 1)}},
    {30, {req(3010, 1), opt(3016, 1)}},
    {31, {req(3010, 1)}},
    {32, {req(3010, 1), req(3014, 2), opt(3011, 2)}},
    {33, {req(3010, 1), req(3014, 2), opt(3011, 2)}},
    {34, {req(3010, 1), req(3025, 1), req(3026, 1)}},
    {49, {req(3015, 4), opt(3024, 1)}},
    {35, {req(3010, 1)}},
    {103, {req(3012, 1), req(3013, 1)}},
    {51, {req(3010, 1), req(3027, 1), opt(3028, 1)}},
    {102, {req(3001, 0), req(3029, 0), req(3030, 0), opt(3031, 0), opt(3032, 0), opt(3033, 0)}},
    {52, {req(3010, 1)}},
    {53, {req(3034, 5)}},
    {54, {req(3035, 7)}},
    {55, {req(3015, 4), opt(3024, 1), opt(3021, 1)}},
    {57, {req(3009, 9), opt(3024, 1)}},
    {56, {req(3011, 2), opt(3024, 1), opt(3021, 1)}},
    {58, {req(3010, 1), opt(3024, 1), opt(3021, 1)}},
    {59, {req(3010, 1), opt(3024, 1)}},
    {60, {req(3010, 1)}},
    {61, {req(3010, 1), opt(3024, 1), opt(3021, 1)}},
    {62, {req(3010, 1)}},
    {71, {req(3036, 1)}},
    {72, {req(3001, 0)}},
    {63, {req(3001, 0), opt(3037, 2), opt(3038, 2), opt(3039, 2)}},
    {68, {req(3040, 0), req(3003, 0)}},
    {42, {req(3015, 4), req(3011, 2)}},
    {79, {req(3011, 2)}},
    {2, {req(3011, 2)}},
    {3, {req(3011, 2)}},
    {4, {req(3011, 2)}},
    {5, {req(3011, 2)}},
    {6, {req(3011, 2)}},
    {7, {req(3011, 2)}},
    {8, {req(3014, 2), req(3011, 2)}},
    {9, {req(3014, 2), req(3011, 2)}},
    {10, {req(3014, 2), req(3011, 2)}},
    {11, {req(3011, 2), opt(3014, 2)}},
    {12, {req(3011, 2)}},
    {13, {req(3011, 2)}},
    {14, {req(3011, 2)}},
    {15, {req(3011, 2)}},
    {16, {req(3011, 2)}},
    {17, {req(3011, 2)}},
    {18, {req(3011, 2), opt(3014, 2)}},
    {106, {req(3011, 2)}},
    {108, {req(3015, 4), req(3024, 1)}},
    {109, {req(3011, 2)}},
    {114, {req(3011, 2)}},
    {116, {req(3011, 2)}},
    {117, {req(3011, 0)}},
    {118, {req(3011, 0)}},
    {119, {req(3011, 0)}},
    {120, {req(3011, 2)}},
    {121, {req(3011, 2)}},
    {122, {req(3011, 2)}},
    {123, {req(3001, 0)}},
    {124, {req(3001, 0)}},
    {125, {req(3001, 0)}},
    {126, {req(3000, 0), opt(3001, 0)}},
    {127, {req(3000, 0), opt(3001, 0)}},
    {128, {req(3001, 0), req(3003, 0)}},
    {129, {req(3001, 0), req(3003, 0)}},
    {134, {req(3011, 2)}},
    {135, {req(3001, 0), req(3011, 2)}},
    {136, {req(3001, 0), req(3011, 2)}},
    {137, {req(3011, 0)}},
    {138, {req(3011, 0)}},
    {139, {req(3011, 0)}},
    {165, {req(3011, 2), req(3042, 1)}},
    {166, {req(3011, 2), req(3042, 1)}},
    {168, {req(3011, 2)}},
    {169, {req(3011, 2)}},
    {170, {req(3011, 2), req(3014, 2)}},
    {171, {req(3011, 2)}},
    {172, {req(3040, 0), req(3003, 0), req(3043, 0)}},
    {173, {req(3040, 2), req(3003, 2)}},
    {174, {req(3040, 2), req(3003, 2)}},
    {175, {req(3040, 2), req(3003, 2)}},
    {176, {req(3040, 2), req(3003, 2)}},
    {177, {req(3040, 2), req(3003, 2)}},
    {178, {req(3040, 2), req(3003, 2)}},
    {179, {req(3040, 2), req(3003, 2)}},
    {180, {req(3040, 2), req(3003, 2)}},
    {181, {req(3040, 2), req(3003, 2)}},
    {182, {req(3040, 2), req(3003, 2)}},
    {183, {req(3040, 2), req(3003, 2)}},
    {184, {req(3040, 2), req(3003, 2)}},
    {185, {req(3001, 2)}},
    {186, {req(3001, 2)}},
    {187, {req(3001, 2)}},
    {188, {req(3001, 2)}},
    {189, {req(3001, 0)}},
    {190, {req(3001, 0)}},
    {191, {req(3001, 2)}},
    {193, {req(3011, 2)}},
    {194, {req(3001, 0)}},
    {195, {req(3001, 0)}},
    {196, {req(3001, 0)}},
    {197, {req(3011, 2)}},
    {198, {req(3011, 2)}},
    {199, {req(3011, 2)}},
    {200, {req(3011, 2)}},
    {201, {req(3011, 0)}},
    {202, {req(3011, 0)}},
    {203, {req(3011, 0)}},
    {204, {req(3011, 2)}},
    {205, {req(3011, 2)}},
    {206, {req(3011, 2)}},
};
// clang-format on

// ---------------------------------------------------------------------------------------------------------
// Building the rows

std::string number(int n) { return std::to_string(n); }

// Functions, arguments and categories share this one form of key, and the key does not say which
// table it belongs to. The keys stay distinct because the number ranges do: functions end at 222,
// arguments start at 300 and categories at 4000.
std::string developer_key(int id) { return quoted("VOR_" + std::to_string(id)); }

// A function with every rule applied.
struct ResolvedFunction {
  int id;
  std::string name;
  // The name without the overload digit or the copy's "1": "ROUND1" and "ROUND2" both have
  // "ROUND", and "SUM1" has "SUM".
  std::string ext_name;
  // Stored instead of being derived from id when the row is written, since for a copy it comes
  // from the repeated function: 193 has message 2001, not 2193.
  int description_mn;
  int type;
  int data_type;
  int min_args;
  int max_args;
  int category;
  unsigned flags;
};

// Finds a declared function by scanning the table, so it does not rely on identifiers matching
// array positions. With a duplicate identifier the first entry would win. The reference points
// into a constant of static lifetime and stays valid.
const Function& function_by_id(int id) {
  const auto it = std::find_if(std::begin(kFunctions), std::end(kFunctions),
                               [id](const Function& f) { return f.id == id; });
  // Reached when a Copy names an identifier that is not declared. It stops the building of the
  // rows with a message, where reading through the end iterator would be undefined behaviour.
  if (it == std::end(kFunctions)) throw std::logic_error("function registry: no function " + number(id));
  return *it;
}

// Applies the naming and message rules to a declared function. The overload for copies builds on
// this result, so a rule added here reaches the copies too.
ResolvedFunction resolve(const Function& f) {
  std::string ext{f.name};
  // "TO_CHAR3" becomes "TO_CHAR" and "-2" becomes "-", while the full name keeps its digit.
  // pop_back() needs a non-empty string, so a flagged name must have at least its digit.
  if (f.flags & kOverload) ext.pop_back();
  // Designated initialisers must follow the order in which ResolvedFunction declares its fields;
  // moving a field there means moving it here.
  return {.id = f.id,
          .name = std::string{f.name},
          .ext_name = std::move(ext),
          .description_mn = kFunctionDescriptionBase + f.id,
          .type = f.type,
          .data_type = f.data_type,
          .min_args = f.min_args,
          .max_args = f.max_args,
          .category = f.category,
          .flags = f.flags};
}

// Starts from the fully resolved original and overrides three fields, so type, result type,
// argument bounds and flags stay in step with it. {193, 1} yields identifier 193, name "SUM1",
// external name "SUM", message 2001 and category 4018.
ResolvedFunction resolve(const Copy& c) {
  ResolvedFunction r = resolve(function_by_id(c.of));
  r.id = c.id;
  // Changes the name after the external name was derived, which leaves the external name without
  // the "1". The copy is not marked kOverload for this digit, nor does it need to be.
  r.name += "1";
  // Replaces the category of the original, which keeps its own link: SUM stays listed under 4008
  // and its copy appears under 4018.
  r.category = kAnalyticCategory;
  return r;
}

// All functions, in identifier order: the declared ones, then the copies.
std::vector<ResolvedFunction> all_functions() {
  // The order built here also fixes the link identifiers, which are handed out along this list.
  // Inserting a categorised function in the middle renumbers the links of every categorised
  // function after it.
  std::vector<ResolvedFunction> out;
  for (const Function& f : kFunctions) out.push_back(resolve(f));
  for (const Copy& c : kCopies) out.push_back(resolve(c));
  return out;
}

// Turns a resolved function into column and value pairs. Values are SQL text: numbers are written
// bare, names go through quoted(), and an unbounded maximum becomes the bare word null, since
// number() would write -1.
Row function_row(const ResolvedFunction& f) {
  return seed_row(f.id, "FUN",
                  {{"FUN_ID", number(f.id)},
                   {"FUN_NAME", quoted(f.name)},
                   {"FUN_DEVELOPER_KEY", developer_key(f.id)},
                   {"FUN_DESCRIPTION_MN", number(f.description_mn)},
                   {"FUN_FUNCTION_TYPE", number(f.type)},
                   {"FUN_HIDDEN", (f.flags & kHidden) ? "1" : "0"},
                   {"FUN_DATA_TYPE", number(f.data_type)},
                   {"FUN_AVAILABLE", (f.flags & kUnavailable) ? "0" : "1"},
                   {"FUN_MAXIMUM_ARGS", f.max_args == kUnbounded ? "null" : number(f.max_args)},
                   {"FUN_MINIMUM_ARGS", number(f.min_args)},
                   {"FUN_BUILT_IN", "1"},
                   {"FUN_EXT_NAME", quoted(f.ext_name)},
                   {"FUN_EXT_PACKAGE", quoted("")},
                   {"FUN_EXT_OWNER", quoted("")},
                   {"FUN_EXT_DB_LINK", quoted("")}});
}

// Derives the whole row from the identifier, so a new category takes just an entry in kCategories
// and messages at the two offsets. For 4012 the name is message 1212 and the description 2212.
Row category_row(int id) {
  return seed_row(id, "FC",
                  {{"FC_ID", number(id)},
                   {"FC_NAME_MN", number(id + kCategoryNameOffset)},
                   {"FC_DEVELOPER_KEY", developer_key(id)},
                   {"FC_DESCRIPTION_MN", number(id + kCategoryDescriptionOffset)}});
}

// Takes three plain integers in the order link, function, category; swapping them compiles but
// links the wrong rows. Unlike the other three tables of the registry, links get no developer key.
Row link_row(int id, int function, int category) {
  return seed_row(
      id, "FFL", {{"FFL_ID", number(id)}, {"FFL_FUN_ID", number(function)}, {"FFL_FC_ID", number(category)}});
}

// The identifier goes into both FA_ID and the developer key, so a renumbered argument changes its
// key as well. The position counts from 1 within the function.
Row argument_row(int id, int function, int position, const Argument& a) {
  return seed_row(id, "FA",
                  {{"FA_ID", number(id)},
                   {"FA_NAME_MN", number(a.name_mn)},
                   {"FA_DEVELOPER_KEY", developer_key(id)},
                   {"FA_DATA_TYPE", number(a.data_type)},
                   {"FA_OPTIONAL", a.optional ? "1" : "0"},
                   {"FA_POSITION", number(position)},
                   {"FA_FUN_ID", number(function)}});
}

}  // namespace

// Resolves the functions once, then builds four row sets from them and the constant tables.
// Functions and categories come before the links and arguments that refer to them by identifier;
// keep that order if the rows are inserted as listed.
std::vector<SeedRows> function_registry_rows() {
  const std::vector<ResolvedFunction> functions = all_functions();

  SeedRows function_rows{"VOR4_FUNCTIONS", {}};
  for (const ResolvedFunction& f : functions) function_rows.rows.push_back(function_row(f));

  // A category gets its row whether or not a function is listed under it; 4004, for one, is used
  // by no function record.
  SeedRows category_rows{"VOR4_FUN_CTGS", {}};
  for (int id : kCategories) category_rows.rows.push_back(category_row(id));

  SeedRows link_rows{"VOR4_FUN_FC_LINKS", {}};
  // Advances when a link is written, not per function, so uncategorised functions leave no gaps.
  // The 183 categorised declared functions and the 30 copies take 700 to 913, with 803 left out.
  int link_id = kFirstLinkId;
  for (const ResolvedFunction& f : functions) {
    if (f.category == kNoCategory) continue;
    // Has to come after the category test and before the identifier is used: the jump happens just
    // when a link is about to be written, and 803 never reaches a row.
    if (link_id == kUnusedLinkId) ++link_id;
    link_rows.rows.push_back(link_row(link_id++, f.id, f.category));
  }

  SeedRows argument_rows{"VOR4_FUN_ARGUMENTS", {}};
  // Runs on across all records, in the order of kArguments and not of function identifiers:
  // function 104 stands first and takes 300 and 301, then 84 takes 302 and 303. Add new records at
  // the end, or the identifiers and developer keys of later arguments move.
  int argument_id = kFirstArgumentId;
  for (const Arguments& list : kArguments) {
    // Restarts for each function while argument_id runs on, so INSTR (37) has positions 1 to 4
    // whatever identifiers its arguments receive.
    int position = 1;
    for (const Argument& a : list.arguments)
      argument_rows.rows.push_back(argument_row(argument_id++, list.function, position++, a));
  }

  // The moves save one copy of each row list. The vector still copies from the braced list, whose
  // elements are const.
  return {std::move(function_rows), std::move(category_rows), std::move(link_rows), std::move(argument_rows)};
}

}  // namespace brinsql::catalogue
