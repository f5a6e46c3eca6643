// Passwords in connection strings are found in every form a string can carry them, and masked.
#include "secrets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace brinsql::tool {
namespace {

struct Case {
  const char* name;
  const char* connection;
  std::vector<std::string> secrets;  // each must be found
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Secrets : public ::testing::TestWithParam<Case> {};

TEST_P(Secrets, AreFoundAndMasked) {
  const Case& c = GetParam();
  const std::vector<std::string> found = connection_secrets(c.connection);
  for (const std::string& s : c.secrets) {
    EXPECT_NE(std::find(found.begin(), found.end(), s), found.end()) << s;
    const std::string masked = redact("failed for " + std::string(c.connection) + ": " + s, found);
    EXPECT_EQ(masked.find(s), std::string::npos) << masked;
    EXPECT_NE(masked.find("********"), std::string::npos);
  }
  if (c.secrets.empty()) EXPECT_TRUE(found.empty());
}

INSTANTIATE_TEST_SUITE_P(
    ConnectionStrings, Secrets,
    ::testing::Values(
        Case{"uri_userinfo", "postgresql://owner:S3cret@db.example:5432/vor", {"S3cret"}},
        Case{"uri_encoded", "postgres://owner:p%40ss%3Aw@db/vor", {"p%40ss%3Aw", "p@ss:w"}},
        Case{"uri_query", "postgresql://db/vor?user=o&password=Qu3ry&sslmode=require", {"Qu3ry"}},
        Case{"uri_sslpassword", "postgresql:///vor?sslpassword=K3y", {"K3y"}},
        Case{"uri_without_password", "postgresql://owner@db:5432/vor", {}},
        Case{"keywords", "host=db port=5432 password=Plain1 dbname=vor", {"Plain1"}},
        Case{"keywords_spaced", "host=db password = Spaced2 user=o", {"Spaced2"}},
        Case{"keywords_quoted", "host=db password='has space\\'q' user=o", {"has space'q"}},
        Case{"keywords_upper", "host=db PASSWORD=Upper3", {"Upper3"}},
        Case{"odbc", "Driver={PostgreSQL Unicode};Server=db;UID=o;PWD=0dbc;Database=vor", {"0dbc"}},
        Case{"odbc_braced", "DRIVER={PostgreSQL Unicode};PWD={a;b}}c};UID=o", {"a;b}c"}},
        Case{"odbc_password_key", "DSN=vor;Password=Long4", {"Long4"}},
        Case{"odbc_after_other_text", "--ex;PWD=Secret99;pand", {"Secret99"}},
        Case{"odbc_spaced", "DSN=vor; pwd = Sp4ced ;UID=o", {"Sp4ced"}},
        Case{"uri_two_ats", "postgresql://u:Secret99@h@i/Secret99", {"Secret99", "Secret99@h"}},
        Case{"uri_inside_text", "extra postgresql://u:Inside7@h/db more", {"Inside7"}},
        Case{"uri_scheme_upper", "POSTGRESQL://u:Upper5@h/db", {"Upper5"}},
        Case{"uri_scheme_mixed_inside_text", "x Postgres://u:Mixed6@h/db", {"Mixed6"}},
        Case{"uri_without_host", "postgresql://u:secret/db", {"secret"}},
        Case{"uri_without_host_hosts", "postgresql://h:5432,u:Second7/db", {"Second7"}},
        Case{"uri_without_host_numeric_beyond_ports", "postgresql://u:123456/db", {"123456"}},
        Case{"uri_without_host_control_character", "postgresql://h\r-u:Secret99/db", {"Secret99"}},
        Case{"uri_password_with_slashes", "postgresql://u:pa/ss/wd@h/db", {"pa/ss/wd", "pa", "ss/wd"}},
        Case{"uri_database_with_at_is_no_secret", "postgresql://h:5432/db@x", {}},
        Case{"uri_port_is_no_secret", "postgresql://localhost:5432,[::1]:6543/vor", {}},
        Case{"keywords_unquoted_blank", "host=db password=Zq13 SecretJ", {"Zq13", "SecretJ", "Zq13 SecretJ"}},
        Case{"keywords_unquoted_blanks_then_key",
             "password=One Two Three port=5432",
             {"One", "Two", "Three", "One Two Three"}},
        Case{"password_in_a_word_is_no_key", "mypassword=visible userpwd=also", {}},
        Case{"no_connection", "create", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Secrets, LongerSecretsAreMaskedWhole) {
  EXPECT_EQ(redact("pw abc and abcdef", {"abc", "abcdef"}), "pw ******** and ********");
  EXPECT_EQ(redact("nothing here", {}), "nothing here");
  // A secret made of the mask's own characters is masked once, not again inside the masks.
  EXPECT_EQ(redact("a * b ** c", {"*", "**"}), "a ******** b ******** c");
}

}  // namespace
}  // namespace brinsql::tool
