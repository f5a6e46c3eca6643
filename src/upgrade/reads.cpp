// What a statement reads: the relations that its query blocks name and the columns that it takes from
// them, for the prior layout that the upgrade's preflight checks. A reader of the statements that the chain
// and the tool write, not of every statement a server takes: query blocks with FROM lists, joins, derived
// tables, subqueries, unions, and the expressions between them.
#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "upgrade/model.h"

namespace brinsql::upgrade {

namespace {

// Word and Quoted stay apart because keywords are looked up only among Words: ORDER in double
// quotes is a plain name, while the bare word order is a keyword.
enum class Kind { Word, Quoted, Literal, Symbol, End };

struct Token {
  Kind kind = Kind::End;
  std::string text;  // a word folded to upper case; a quoted name as written
};

bool word_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$' || c == '#';
}

// Splits the text in one pass and closes the list with an End token, so the list is never empty
// and the parser can test for the end without checking bounds.
std::vector<Token> tokens_of(std::string_view sql) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '\'' || c == '"') {
      std::string text;
      for (++i; i < sql.size(); ++i) {
        if (sql[i] == c) {
          // A doubled quote stands for one quote character inside the text: 'it''s' becomes the
          // single literal it's. Text with no closing quote runs to the end of the statement.
          if (i + 1 < sql.size() && sql[i + 1] == c) {
            text += c;
            ++i;
            continue;
          }
          break;
        }
        text += sql[i];
      }
      ++i;
      out.push_back({c == '\'' ? Kind::Literal : Kind::Quoted, text});
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      // A number is taken whole with its dots and letters, so 1.5E3 is one literal and neither the
      // dot nor the E can pass for part of a column name.
      const std::size_t start = i;
      while (i < sql.size() && (word_char(sql[i]) || sql[i] == '.')) ++i;
      out.push_back({Kind::Literal, std::string(sql.substr(start, i - start))});
    } else if (word_char(c)) {
      std::string text;
      for (; i < sql.size() && word_char(sql[i]); ++i)
        text += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i])));
      out.push_back({Kind::Word, text});
    } else if (c == ':' && i + 1 < sql.size() && sql[i + 1] == ':') {
      // The cast operator needs a token of its own, since expression() must skip the type name
      // that follows it.
      out.push_back({Kind::Symbol, "::"});
      i += 2;
    } else {
      // Other operators are split into single characters, so <= gives two symbols. That is enough
      // here, because the parser only looks for parentheses, commas, dots, the equals sign, the
      // star and the semicolon.
      out.push_back({Kind::Symbol, std::string(1, c)});
      ++i;
    }
  }
  out.push_back({Kind::End, ""});
  return out;
}

// Words that are no column: the keywords of the statements read, and the functions without parentheses.
bool keyword(const std::string& w) {
  static const std::vector<std::string> kWords = {"ALL",          "AND",
                                                  "AS",           "ASC",
                                                  "BETWEEN",      "BY",
                                                  "CASE",         "CROSS",
                                                  "CURRENT_DATE", "CURRENT_TIMESTAMP",
                                                  "CURRENT_USER", "DELETE",
                                                  "DESC",         "DISTINCT",
                                                  "ELSE",         "END",
                                                  "ESCAPE",       "EXCEPT",
                                                  "EXISTS",       "FALSE",
                                                  "FROM",         "FULL",
                                                  "GROUP",        "HAVING",
                                                  "IN",           "INNER",
                                                  "INSERT",       "INTERSECT",
                                                  "INTO",         "IS",
                                                  "JOIN",         "LEFT",
                                                  "LIKE",         "LOCALTIMESTAMP",
                                                  "MINUS",        "NOT",
                                                  "NULL",         "ON",
                                                  "OR",           "ORDER",
                                                  "OUTER",        "RIGHT",
                                                  "SELECT",       "SET",
                                                  "SYSDATE",      "THEN",
                                                  "TRUE",         "UNION",
                                                  "UPDATE",       "USER",
                                                  "VALUES",       "WHEN",
                                                  "WHERE"};
  return std::find(kWords.begin(), kWords.end(), w) != kWords.end();
}

// The words that end an expression of a query block.
bool clause_word(const std::string& w) {
  // Set operators and join words belong here too: expression() has to stop before them so that
  // query() and from_list() find them as the next token.
  static const std::vector<std::string> kWords = {"FROM",      "WHERE", "GROUP",  "HAVING", "ORDER", "UNION",
                                                  "INTERSECT", "MINUS", "EXCEPT", "ON",     "JOIN",  "INNER",
                                                  "LEFT",      "RIGHT", "FULL",   "CROSS"};
  return std::find(kWords.begin(), kWords.end(), w) != kWords.end();
}

struct Relation {
  std::string name;  // "" for a derived table
  std::string alias;
};

struct Reference {
  std::string qualifier;  // "" for an unqualified column
  std::string column;
};

// What one query block has named so far. References are only gathered during parsing, because the
// select list comes before the FROM list that gives its qualifiers a meaning; resolve() matches
// them at the block's end.
struct Block {
  // Not owned: it points to the enclosing block, a local of a caller still on the stack, and is
  // null for a top-level block.
  const Block* outer = nullptr;
  std::vector<Relation> relations;
  std::vector<Reference> references;
};

// A recursive descent parser for one statement. query() and block() descend into subqueries
// through expression() and relation(), each block is resolved when it ends, and the results of all
// blocks collect in out_. Input it cannot follow raises std::invalid_argument. An instance serves
// one call of statement(), which moves the result out.
class Reader {
 public:
  explicit Reader(std::string_view sql) : t_(tokens_of(sql)) {}

  std::vector<ColumnRead> statement() {
    if (word("SELECT")) {
      query(nullptr);
    } else if (take("INSERT")) {
      expect("INTO");
      // The target of an INSERT is written, not read, so its name is dropped, and so is its column
      // list. Only the SELECT or the VALUES expressions contribute reads.
      relation_name();
      if (symbol("(")) skip_parenthesized();
      if (word("SELECT")) {
        query(nullptr);
      } else if (take("VALUES")) {
        // This block has no relations, so a bare column name among the values makes resolve()
        // fail, while a subquery there is resolved as its own block.
        Block b;
        expression(b, false);
        resolve(b);
      }
    } else if (take("UPDATE")) {
      Block b;
      // The target counts as a relation read, since the WHERE clause and the right-hand sides take
      // columns from it. The assigned columns are consumed below without being recorded: SET A = B
      // reports B alone.
      b.relations.push_back(relation());
      expect("SET");
      do {
        // The form SET (A, B) = (SELECT ...) has a list of targets; it is skipped as a whole and
        // the subquery is read by expression().
        if (symbol("(")) {
          skip_parenthesized();
        } else {
          name();
          if (take_symbol(".")) name();
        }
        expect_symbol("=");
        expression(b, true);
      } while (take_symbol(","));
      if (take("WHERE")) expression(b, false);
      resolve(b);
    } else if (take("DELETE")) {
      take("FROM");
      Block b;
      b.relations.push_back(relation());
      if (take("WHERE")) expression(b, false);
      resolve(b);
    } else {
      // Any other statement, and empty text, yields an empty list rather than an error.
      return {};
    }
    take_symbol(";");
    if (t_[i_].kind != Kind::End) fail("text after the statement's end: " + t_[i_].text);
    return std::move(out_);
  }

 private:
  [[noreturn]] void fail(const std::string& what) const { throw std::invalid_argument(what); }

  bool word(const char* w, std::size_t ahead = 0) const {
    // Looking ahead past the last token gives the End token, which matches no word or symbol.
    const Token& tk = t_[std::min(i_ + ahead, t_.size() - 1)];
    return tk.kind == Kind::Word && tk.text == w;
  }
  bool symbol(const char* s, std::size_t ahead = 0) const {
    const Token& tk = t_[std::min(i_ + ahead, t_.size() - 1)];
    return tk.kind == Kind::Symbol && tk.text == s;
  }
  bool take(const char* w) { return word(w) ? (++i_, true) : false; }
  bool take_symbol(const char* s) { return symbol(s) ? (++i_, true) : false; }
  void expect(const char* w) {
    if (!take(w)) fail(std::string("expected ") + w + " at: " + t_[i_].text);
  }
  void expect_symbol(const char* s) {
    if (!take_symbol(s)) fail(std::string("expected ") + s + " at: " + t_[i_].text);
  }
  bool is_name(std::size_t ahead = 0) const {
    const Token& tk = t_[std::min(i_ + ahead, t_.size() - 1)];
    return tk.kind == Kind::Quoted || (tk.kind == Kind::Word && !keyword(tk.text));
  }
  std::string name() {
    if (!is_name()) fail("expected a name at: " + t_[i_].text);
    return t_[i_++].text;
  }
  // A relation's name, its schema left off.
  std::string relation_name() {
    // Each further part replaces the one before, so S.T returns T.
    std::string n = name();
    while (take_symbol(".")) n = name();
    return n;
  }
  void skip_parenthesized() {
    expect_symbol("(");
    // The increment runs before the depth test, so the closing parenthesis is consumed as well.
    // For (A, F(1)) the depth goes 1, 2, 1, 0.
    for (int depth = 1; depth > 0; ++i_) {
      if (t_[i_].kind == Kind::End) fail("unbalanced parentheses");
      if (symbol("(")) ++depth;
      if (symbol(")")) --depth;
    }
  }

  // Query blocks joined by set operators, up to a closing parenthesis or the end.
  void query(const Block* outer) {
    do {
      block(outer);
    } while (set_operator());
  }

  bool set_operator() {
    if (!take("UNION") && !take("INTERSECT") && !take("MINUS") && !take("EXCEPT")) return false;
    if (!take("ALL")) take("DISTINCT");
    return true;
  }

  void block(const Block* outer) {
    expect("SELECT");
    // The block lives on the stack while its subqueries point to it, so it must stay in place
    // until they have been read and resolved.
    Block b{.outer = outer};
    if (!take("DISTINCT")) take("ALL");
    expression(b, false);
    if (take("FROM")) from_list(b);
    for (;;) {
      if (take("WHERE") || take("HAVING")) {
        expression(b, false);
      } else if (word("GROUP") || word("ORDER")) {
        ++i_;
        expect("BY");
        expression(b, false);
      } else {
        break;
      }
    }
    resolve(b);
  }

  void from_list(Block& b) {
    for (;;) {
      b.relations.push_back(relation(&b));
      if (take("ON")) expression(b, false);
      if (take_symbol(",")) continue;
      bool join = false;
      // Consumes runs such as LEFT OUTER before JOIN. A bare JOIN passes with no such word, but
      // one of these words without JOIN after it is an error.
      while (take("INNER") || take("LEFT") || take("RIGHT") || take("FULL") || take("CROSS") || take("OUTER"))
        join = true;
      if (take("JOIN")) continue;
      if (join) fail("expected JOIN at: " + t_[i_].text);
      break;
    }
  }

  // One relation of a FROM list, or the target of an UPDATE or DELETE, with its alias.
  Relation relation(const Block* in = nullptr) {
    Relation r;
    if (symbol("(") && word("SELECT", 1)) {
      ++i_;
      // A derived table gets the outer block of its surrounding query, not that query itself, so
      // its neighbours in the FROM list are not visible to its columns.
      query(in ? in->outer : nullptr);
      expect_symbol(")");
    } else {
      r.name = relation_name();
    }
    take("AS");
    // Keywords are not names, so SET after an UPDATE target or WHERE after a table is not mistaken
    // for an alias.
    if (is_name()) {
      r.alias = name();
      if (r.name.empty() && symbol("(")) skip_parenthesized();  // the derived table's column names
    }
    return r;
  }

  // An expression list up to a clause of the block, a closing parenthesis of the enclosing level or the
  // end; with `one`, up to a comma as well (an assignment of UPDATE ... SET).
  void expression(Block& b, bool one) {
    int depth = 0;
    // In SELECT A + B C, the plus clears the flag, so B is a column; B sets it, so C is skipped as
    // an alias. A comma clears it again for the next item.
    bool after_value = false;  // the token before ends a value, so that a name after it is an alias
    for (;;) {
      const Token& tk = t_[i_];
      if (tk.kind == Kind::End) return;
      // Only at depth 0 does such a word end the expression: the FROM in TRIM(' ' FROM X) lies
      // inside parentheses and is passed over, and X is recorded.
      if (depth == 0 && tk.kind == Kind::Word && clause_word(tk.text)) return;
      if (depth == 0 && one && (symbol(",") || word("WHERE"))) return;
      if (tk.kind == Kind::Symbol) {
        // A subquery is handed to query() with this block as its outer one, so its qualified
        // columns can refer to relations out here.
        if (tk.text == "(" && word("SELECT", 1)) {
          ++i_;
          query(&b);
          expect_symbol(")");
          after_value = true;
          continue;
        }
        if (tk.text == "::") {  // a cast: the type's name follows
          ++i_;
          name();
          after_value = true;
          continue;
        }
        if (tk.text == "(") ++depth;
        if (tk.text == ")") {
          // This parenthesis was opened by the caller, for instance around a subquery, and is left
          // for it to consume.
          if (depth == 0) return;
          --depth;
        }
        after_value = tk.text == ")";
        ++i_;
        continue;
      }
      if (tk.kind == Kind::Literal) {
        after_value = true;
        ++i_;
        continue;
      }
      if (tk.kind == Kind::Word && keyword(tk.text)) {
        // The name after AS is an alias or, in CAST(X AS NUMBER), a type; in neither case is it a
        // column.
        if (tk.text == "AS") {
          ++i_;
          name();
          after_value = true;
          continue;
        }
        // These keywords are values themselves or, like END of a CASE, close one, so a name after
        // them is an alias. After others, such as AND or WHEN, a name is a column.
        after_value = tk.text == "NULL" || tk.text == "USER" || tk.text == "SYSDATE" || tk.text == "END" ||
                      tk.text.starts_with("CURRENT_") || tk.text == "LOCALTIMESTAMP";
        ++i_;
        continue;
      }
      // A name: a function before "(", a column alias after a value, else a column, qualified or not.
      if (symbol("(", 1)) {
        ++i_;
        after_value = false;
        continue;
      }
      if (after_value) {
        ++i_;
        continue;
      }
      std::string first = name();
      if (take_symbol(".")) {
        // A qualified star is refused because its columns cannot be listed from the text. A bare
        // star, as in COUNT(*), is an ordinary symbol and adds no column.
        if (symbol("*")) fail("the columns of " + first + ".* cannot be named");
        const std::string column = name();
        // S.NEXTVAL names a sequence, not a relation of the query, so recording it would make
        // resolve() fail.
        if (column != "NEXTVAL" && column != "CURRVAL") b.references.push_back({first, column});
      } else {
        b.references.push_back({"", first});
      }
      after_value = true;
    }
  }

  // Keeps each pair once, in the order first seen. An empty column stands for the relation itself.
  void emit(const std::string& relation, const std::string& column) {
    const ColumnRead r{relation, column};
    if (std::find(out_.begin(), out_.end(), r) == out_.end()) out_.push_back(r);
  }

  // Reports every named relation first, so that one without any column read, as in SELECT COUNT(*)
  // FROM T, still appears.
  void resolve(const Block& b) {
    for (const Relation& r : b.relations)
      if (!r.name.empty()) emit(r.name, "");
    for (const Reference& ref : b.references) {
      if (ref.qualifier.empty()) {
        // An unqualified column can be assigned only when the block has exactly one relation.
        // SELECT A FROM T gives T.A, while SELECT A FROM T, U is an error rather than a guess.
        if (b.relations.size() != 1)
          fail("the column " + ref.column +
               (b.relations.empty() ? " is read outside any relation"
                                    : " is not qualified in a query of several relations"));
        // Columns of a derived table are not reported here, since its own block has already
        // reported what it reads underneath.
        if (!b.relations[0].name.empty()) emit(b.relations[0].name, ref.column);
        continue;
      }
      const Relation* found = nullptr;
      // Searches from the innermost block outwards, so an inner alias hides the same one further
      // out. An alias replaces the table's name: after FROM T X, X.A is found and reported as T.A,
      // but T.A matches nothing in that block.
      for (const Block* in = &b; in != nullptr && found == nullptr; in = in->outer)
        for (const Relation& r : in->relations)
          if ((r.alias.empty() ? r.name : r.alias) == ref.qualifier) found = &r;
      if (found == nullptr)
        fail("the column " + ref.qualifier + "." + ref.column + " names no relation of its query");
      if (!found->name.empty()) emit(found->name, ref.column);
    }
  }

  std::vector<Token> t_;
  // Index of the next token. It never moves past End, because name() and skip_parenthesized() fail
  // there and expression() returns.
  std::size_t i_ = 0;
  std::vector<ColumnRead> out_;
};

}  // namespace

// Each call parses with a fresh Reader, so no state carries over between statements. The view is
// only read during construction, as the tokens hold their own copies of the text.
std::vector<ColumnRead> statement_reads(std::string_view sql) { return Reader(sql).statement(); }

}  // namespace brinsql::upgrade
