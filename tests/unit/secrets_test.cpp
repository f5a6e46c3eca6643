// Passwords are masked where a connection string writes them, in every form a string can carry one, and
// nowhere else: the rest of the text stays as it is, whatever it shares with the password.
#include "secrets.h"

#include <gtest/gtest.h>

#include <string>

namespace brinsql::tool {
namespace {

struct Case {
  const char* name;
  bool message;  // a message that may hold connection strings, rather than one connection string
  const char* text;
  const char* masked;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Masking : public ::testing::TestWithParam<Case> {};

TEST_P(Masking, MasksThePasswordWhereItStands) {
  const Case& c = GetParam();
  EXPECT_EQ(c.message ? masked_connections(c.text) : masked_connection(c.text), c.masked);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, Masking,
    ::testing::Values(
        // A URI's user information; with an unencoded '@', up to the last one (the client reads up to the
        // first: the rest would be its host name).
        Case{"uri_userinfo", false, "postgresql://owner:S3cret@db.example:5432/vor",
             "postgresql://owner:********@db.example:5432/vor"},
        Case{"uri_unencoded_at", false, "postgresql://u:Pa@ssword9@host/db",
             "postgresql://u:********@host/db"},
        Case{"uri_unencoded_at_in_message", true,
             "not expected: postgresql://u:Pa@ssword9@host/db (see help)",
             "not expected: postgresql://u:********@host/db (see help)"},
        Case{"uri_encoded", false, "postgres://owner:p%40ss%3Aw@db/vor", "postgres://owner:********@db/vor"},
        Case{"uri_blank_in_password", false, "postgresql://u:pa ss@h/db", "postgresql://u:********@h/db"},
        // Without an '@': a "port" that is no port number; a password holding a '/' or a '?'.
        Case{"uri_port_that_is_no_number", false, "postgresql://u:secret/db", "postgresql://u:********/db"},
        Case{"uri_slash_in_password", false, "postgresql://u:pa/ss/wd@h/db", "postgresql://u:********@h/db"},
        Case{"uri_question_mark_in_password", false, "postgresql://u:se?cret@h/db",
             "postgresql://u:********@h/db"},
        Case{"uri_ports_and_database_with_at", false, "postgresql://localhost:5432,[::1]:6543/db@x",
             "postgresql://localhost:5432,[::1]:6543/db@x"},
        // Query parameters.
        Case{"uri_query", false, "postgresql://db/vor?user=o&password=Qu3ry&sslmode=require",
             "postgresql://db/vor?user=o&password=********&sslmode=require"},
        Case{"uri_query_sslpassword_encoded_name", false, "postgresql:///vor?sslpass%77ord=K3y",
             "postgresql:///vor?sslpass%77ord=********"},
        Case{"uri_in_quotes_in_message", true, "invalid URI: \"POSTGRESQL://u:S3cret@[::1/x\"",
             "invalid URI: \"POSTGRESQL://u:********@[::1/x\""},
        // libpq keyword settings.
        Case{"keywords", false, "host=db port=5432 password=Plain1 dbname=vor",
             "host=db port=5432 password=******** dbname=vor"},
        Case{"keywords_spaced", false, "host=db password = Spaced2 user=o",
             "host=db password = ******** user=o"},
        Case{"keywords_quoted", false, "host=db password='has space\\'q' user=o",
             "host=db password='********' user=o"},
        Case{"keywords_unquoted_words", false, "host=db password=Zq13 SecretJ port=1",
             "host=db password=******** port=1"},
        Case{"keywords_quoted_in_message", true, "missing \"=\" after \"oops\" in host=h password='a b' oops",
             "missing \"=\" after \"oops\" in host=h password='********' oops"},
        // ODBC attributes.
        Case{"odbc", false, "Driver={PostgreSQL Unicode};Server=db;UID=o;PWD=0dbc;Database=vor",
             "Driver={PostgreSQL Unicode};Server=db;UID=o;PWD=********;Database=vor"},
        Case{"odbc_braces", false, "DRIVER={PostgreSQL Unicode};PWD={a;b}}c};UID=o",
             "DRIVER={PostgreSQL Unicode};PWD={********};UID=o"},
        Case{"odbc_password_spaced", false, "DSN=vor; Password = Sp4ced ;UID=o",
             "DSN=vor; Password = ******** ;UID=o"},
        Case{"odbc_option_value", true, "not expected: --odbc=Driver={x};PWD=Secret99",
             "not expected: --odbc=Driver={x};PWD=********"},
        // A password of one letter, an empty one and one that is a word of the message: the message is
        // left as it is but for the password's place.
        Case{"one_letter", true, "unexpected reply to Driver={x};Uid=u;Pwd=x; (exit)",
             "unexpected reply to Driver={x};Uid=u;Pwd=********; (exit)"},
        Case{"one_letter_uri", true, "schema \"public\" of postgresql://u:e@h/db holds no repository",
             "schema \"public\" of postgresql://u:********@h/db holds no repository"},
        Case{"empty_odbc_password", true, "refused Driver={x};Uid=u;Pwd=; as given; try again",
             "refused Driver={x};Uid=u;Pwd=; as given; try again"},
        Case{"password_is_a_word_of_the_message", true,
             "permission denied for table vor4_versions given host=h password=vor dbname=vor",
             "permission denied for table vor4_versions given host=h password=******** dbname=vor"},
        Case{"no_connection_string", true, "FATAL:  password authentication failed for user \"vor\"",
             "FATAL:  password authentication failed for user \"vor\""},
        Case{"password_inside_a_word_is_no_key", true, "mypassword=visible userpwd=also",
             "mypassword=visible userpwd=also"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brinsql::tool
