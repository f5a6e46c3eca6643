// The upgrade chain's key function as the stand-in installs it (one SQL expression), on the real server,
// against the character-by-character loop that it replaced, kept here as the reference: the same key for
// every name of a table of cases and for every character of the first planes alone and among others; and
// the call put in place by the planner, so that a copy derives its keys without a function call per row.
#include <gtest/gtest.h>

#include <string>

#include "dialect/postgresql/standin.h"
#include "server.h"

namespace brinsql::test {
namespace {

constexpr const char* kReference = R"sql(
CREATE FUNCTION ReferenceDeveloperKey(devKey varchar) RETURNS varchar
  LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  validChars CONSTANT varchar(80) := 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_!~*()''';
  keyText varchar := '';
  oneChar varchar(8);
BEGIN
  FOR i IN 1 .. coalesce(length(devKey), 0) LOOP
    oneChar := substr(devKey, i, 1);
    IF oneChar = ' ' THEN
      keyText := keyText || '_';
    ELSIF strpos(validChars, oneChar) > 0 THEN
      keyText := keyText || oneChar;
    END IF;
  END LOOP;
  IF length(keyText) = 0 THEN
    keyText := 'ELEMENT';
  END IF;
  RETURN upper(substr(keyText, 1, 100));
END
$$)sql";

// The names, as SQL expressions: edge cases of the rule, then every character from U+0001 to U+2FFFF
// (no surrogates: they are no characters of their own) alone, and between kept ones.
constexpr const char* kNames = R"sql(
CREATE TABLE NAMES (N VARCHAR);
INSERT INTO NAMES VALUES (NULL), (''), ('%$#@'), ('日本語'), (' '), ('  '), ('a b'), (' lead and trail '),
  ('Net  Revenue '), (E'tab\there'), (E'line\nbreak\r'), ('Ærø Straße café'), ('ÀÉÎÕÜ àéîõü ñ ç ß'),
  ('O''Neil''s "quoted" name'), (''''), ('-'), ('-x-'), ('(a)*b~c!d-e_f'), ('[]^\.$|?+{}'), ('a.b,c;d:e/f'),
  ('123 Sales'), ('lower case only'), ('MiXeD CaSe'), (repeat('a', 150)), (repeat('a', 100)),
  (repeat('b', 99) || ' ' || repeat('c', 10)), (repeat('é', 50) || repeat('z', 100)),
  (repeat('é', 200) || repeat('y', 100)), ('x' || repeat('%', 300)), (repeat('ü', 120)),
  (repeat(' ', 101)), (repeat('_', 100) || 'tail'), ('ıi İI ǅ ﬁ ß'), (E'\u00a0no\u2003break\u3000');
INSERT INTO NAMES SELECT chr(c) FROM generate_series(1, 196607) c WHERE c NOT BETWEEN 55296 AND 57343;
INSERT INTO NAMES SELECT 'a' || string_agg(chr(c), 'b') || 'c' FROM generate_series(1, 65535) c
  WHERE c NOT BETWEEN 55296 AND 57343 GROUP BY c / 64;
)sql";

TEST_F(ServerTest, DeveloperKeyFunctionDerivesTheKeysOfTheLoopItReplaced) {
  session_->execute(kReference);
  session_->execute(tool::kStandin_make_developer_key_upper_valid);
  session_->execute(kNames);
  ASSERT_GT(count("SELECT count(*) FROM NAMES"), 190000);
  const std::optional<std::string> differing = scalar(
      "SELECT string_agg(format('%L: %L, not %L', N, MakeDeveloperKeyUpperValid(N), "
      "ReferenceDeveloperKey(N)), "
      "E'\\n') FROM (SELECT N FROM NAMES WHERE MakeDeveloperKeyUpperValid(N) IS DISTINCT FROM "
      "ReferenceDeveloperKey(N) LIMIT 20) d");
  EXPECT_FALSE(differing) << *differing;
  EXPECT_EQ(scalar("SELECT pg_typeof(MakeDeveloperKeyUpperValid('x'))::text"), "character varying");

  // The plan's output is the expression itself, not a call of the function.
  const std::optional<std::string> plan =
      scalar("EXPLAIN (VERBOSE, FORMAT JSON) SELECT MakeDeveloperKeyUpperValid(N) FROM NAMES");
  ASSERT_TRUE(plan);
  EXPECT_NE(plan->find("regexp_replace"), std::string::npos) << *plan;
  EXPECT_EQ(plan->find("makedeveloperkeyuppervalid"), std::string::npos) << *plan;
}

}  // namespace
}  // namespace brinsql::test
