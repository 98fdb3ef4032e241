/*
 * Runs SqlBridge against real SQLite files and the program's own migration files. Each test gets a
 * temporary directory and makes a bridge on it with the migrations under test; load opens the
 * database and brings it up to date, and select and execute follow. Bridges made one after another
 * in a test share the file on disk, which is how an upgrade from an older version is played
 * through. Select answers with JSON text and execute with a JSON value, so the helpers rows and
 * exec unwrap them differently.
 */
#include "shell/sql_bridge.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace lumiscribe::shell {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kUrl = "sqlite:lumiscribe.db";

// Binary mode keeps the bytes as they are, which matters because the bridge notices a change in a
// migration's text. A file that cannot be opened comes back as empty text.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The first up_to migrations, as a program of that version would carry them. Versions count from 1
// and the array from 0, so version 2 reads files[1]; up_to must not exceed 3, the length of the
// array.
std::vector<Migration> shipped(int up_to = 3) {
  const std::pair<const char*, const char*> files[] = {{"init", "0001_init.sql"},
                                                       {"pinned", "0002_pinned.sql"},
                                                       {"documents and cleaners", "0003_documents_and_cleaners.sql"}};
  std::vector<Migration> out;
  for (int v = 1; v <= up_to; ++v) {
    out.push_back({v, files[v - 1].first, read_file(fs::path(MIGRATIONS_DIR) / files[v - 1].second)});
  }
  return out;
}

class SqlBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/sql-bridge-XXXXXX";
    dir = fs::path(mkdtemp(tmpl)) / "config";  // not created yet: the first load must create it
  }
  void TearDown() override { fs::remove_all(dir.parent_path()); }

  std::unique_ptr<SqlBridge> bridge(std::vector<Migration> migrations) {
    return std::make_unique<SqlBridge>(dir, std::vector<DatabaseRegistration>{{kUrl, std::move(migrations)}});
  }

  // EXPECT is used because ASSERT cannot leave a function that returns a value; on failure the
  // result is JSON null and the test goes on.
  static json rows(SqlBridge& b, const std::string& q, json values = json::array()) {
    auto r = b.select(kUrl, q, values);
    EXPECT_TRUE(r.ok()) << q << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? json::parse(*r) : json();
  }

  static json exec(SqlBridge& b, const std::string& q, json values = json::array()) {
    auto r = b.execute(kUrl, q, values);
    EXPECT_TRUE(r.ok()) << q << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? *r : json();
  }

  static void insert_capture(SqlBridge& b, const std::string& created, const std::string& kind = "capture") {
    exec(
        b,
        "INSERT INTO captures (created_at, kind, format, word_count, line_count, block_count, os, model_id, "
        "model_version, plain_text, tree_json) VALUES (?, ?, 'plain', 3, 2, 1, 'linux', 'm', 'v', 'hello there', '[]')",
        {created, kind});
  }

  fs::path dir;
};

TEST_F(SqlBridgeTest, FreshProfileIsCreatedOnFirstLoadAtVersionThreeAndEmpty) {
  auto b = bridge(shipped());
  EXPECT_FALSE(fs::exists(dir / "lumiscribe.db"));  // constructing the bridge opens nothing
  ASSERT_TRUE(b->load(kUrl).ok());
  EXPECT_TRUE(fs::exists(dir / "lumiscribe.db"));
  auto versions = rows(*b, "SELECT version, description, success FROM _lumiscribe_migrations ORDER BY version");
  ASSERT_EQ(versions.size(), 3U);
  EXPECT_EQ(versions[2]["description"], "documents and cleaners");
  EXPECT_EQ(rows(*b, "SELECT count(*) AS n FROM captures")[0]["n"], 0);
  EXPECT_EQ(rows(*b, "SELECT count(*) AS n FROM settings")[0]["n"], 0);
  auto columns = rows(*b, "SELECT name FROM pragma_table_info('captures') ORDER BY cid");
  std::vector<std::string> names;
  for (const auto& c : columns) names.push_back(c["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"id", "created_at", "kind", "format", "word_count", "line_count",
                                             "block_count", "os", "model_id", "model_version", "plain_text",
                                             "tree_json", "pinned", "source_name", "clean_json"}));
  // SQLite drops a table's indexes together with the table, so a migration that rebuilds captures
  // has to create both again.
  auto indexes =
      rows(*b, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'captures' ORDER BY name");
  EXPECT_EQ(indexes, json::parse(R"([{"name":"captures_created_at"},{"name":"captures_pinned"}])"));
  // A second load is a no-op.
  ASSERT_TRUE(b->load(kUrl).ok());
}

TEST_F(SqlBridgeTest, OlderFilesKeepEveryRowThroughTheLaterMigrations) {
  {
    auto v1 = bridge(shipped(1));
    ASSERT_TRUE(v1->load(kUrl).ok());
    insert_capture(*v1, "2025-03-04T05:06:07.089Z");
    insert_capture(*v1, "2025-03-05T05:06:07.089Z");
  }
  {
    auto v2 = bridge(shipped(2));
    ASSERT_TRUE(v2->load(kUrl).ok());
    EXPECT_EQ(rows(*v2, "SELECT id, pinned FROM captures ORDER BY id"),
              json::parse(R"([{"id":1,"pinned":0},{"id":2,"pinned":0}])"));
    // Row 3 is added and deleted so that the highest id ever used, 3, is above the highest one
    // present, 2. The check on the last id below needs this gap.
    exec(*v2, "UPDATE captures SET pinned = 1 WHERE id = 2");
    insert_capture(*v2, "2025-03-06T05:06:07.089Z");
    exec(*v2, "DELETE FROM captures WHERE id = 3");
    // Version 2 still refuses the kind document; version 3 takes it, as the insert further down
    // shows. SQLite cannot change a CHECK in place, so the table has to be rebuilt, and the rows
    // must come through that.
    auto refused = v2->execute(kUrl,
                               "INSERT INTO captures (created_at, kind, format, word_count, line_count, block_count, "
                               "os, model_id, model_version, plain_text, tree_json) VALUES "
                               "('x', 'document', 'plain', 0, 0, 0, 'linux', 'm', 'v', '', '[]')",
                               json::array());
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("CHECK constraint failed"), std::string::npos) << refused.error();
  }
  auto v3 = bridge(shipped(3));
  ASSERT_TRUE(v3->load(kUrl).ok());
  auto kept = rows(*v3,
                   "SELECT id, created_at, kind, pinned, plain_text, source_name, clean_json FROM captures ORDER BY "
                   "created_at DESC");
  EXPECT_EQ(kept, json::parse(R"([
    {"id":2,"created_at":"2025-03-05T05:06:07.089Z","kind":"capture","pinned":1,"plain_text":"hello there","source_name":null,"clean_json":null},
    {"id":1,"created_at":"2025-03-04T05:06:07.089Z","kind":"capture","pinned":0,"plain_text":"hello there","source_name":null,"clean_json":null}])"));
  insert_capture(*v3, "2025-03-07T05:06:07.089Z", "document");
  // The id of the deleted row 3 is not handed out again after the rebuild.
  EXPECT_EQ(rows(*v3, "SELECT max(id) AS id FROM captures")[0]["id"], 4);
}

TEST_F(SqlBridgeTest, ChangedOrFailingMigrationsStopTheOpenAndChangeNothing) {
  {
    auto b = bridge(shipped(2));
    ASSERT_TRUE(b->load(kUrl).ok());
  }
  {
    auto changed = shipped(3);
    // A comment changes nothing the database would do, yet it is enough to stop the load: the text
    // as a whole counts.
    changed[1].sql += "\n-- edited";
    auto b = bridge(changed);
    auto r = b->load(kUrl);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "migration 2 was previously applied but has been modified");
    EXPECT_FALSE(b->select(kUrl, "SELECT 1", json::array()).ok());  // never loaded
  }
  {
    auto broken = shipped(3);
    // The first statement succeeds and the second fails, so half_done exists for a moment and the
    // whole migration has to be rolled back.
    broken.push_back({4, "broken", "CREATE TABLE half_done (x INTEGER);\nINSERT INTO nowhere VALUES (1);"});
    auto b = bridge(broken);
    auto r = b->load(kUrl);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("migration 4 (broken) failed: no such table: nowhere"), std::string::npos) << r.error();
  }
  auto b = bridge(shipped(3));
  ASSERT_TRUE(b->load(kUrl).ok());
  // Version 4 left no record and no table. Version 3 may have been applied by the failed load or
  // by this one; the check does not tell which.
  EXPECT_EQ(rows(*b, "SELECT max(version) AS v FROM _lumiscribe_migrations")[0]["v"], 3);
  EXPECT_TRUE(rows(*b, "SELECT name FROM sqlite_master WHERE name = 'half_done'").empty());
}

TEST_F(SqlBridgeTest, ParametersAndColumnsKeepTheirTypes) {
  auto b = bridge(shipped());
  ASSERT_TRUE(b->load(kUrl).ok());
  // Values are bound, not pasted into the query: the DROP TABLE inside a string comes back as
  // data, and typeof reports text for 1 OR 1=1. SQLite has no boolean type, so true returns as 1.
  auto r = rows(*b, "SELECT ? AS i, ? AS r, ? AS t, ? AS n, ? AS b, typeof(?) AS quoted",
                {42, 2.5, "it's \"x\" ; DROP TABLE settings", nullptr, true, "1 OR 1=1"});
  EXPECT_EQ(r,
            json::parse(R"([{"i":42,"r":2.5,"t":"it's \"x\" ; DROP TABLE settings","n":null,"b":1,"quoted":"text"}])"));

  auto inserted = exec(*b, "INSERT INTO settings (key, value) VALUES (?, ?)", {"format", "markdown"});
  EXPECT_EQ(inserted["rowsAffected"], 1);
  EXPECT_TRUE(inserted["lastInsertId"].is_number());
  // Ids are per table: the first capture is row 1 just like the first setting was.
  auto capture =
      exec(*b,
           "INSERT INTO captures (created_at, format, word_count, line_count, block_count, os, model_id, "
           "model_version, plain_text, tree_json) VALUES ('t', 'plain', 0, 0, 0, 'linux', 'm', 'v', '', '[]')");
  EXPECT_EQ(capture["lastInsertId"], 1);
  // SQLite remembers the last inserted id on the connection, so after an UPDATE it would still
  // report the capture's 1; null makes clear that nothing was inserted.
  auto updated = exec(*b, "UPDATE settings SET value = ? WHERE key = ?", {"plain", "format"});
  EXPECT_EQ(updated, json::parse(R"({"rowsAffected":1,"lastInsertId":null})"));

  struct Bad {
    const char* query;
    json values;
    const char* error;
  };
  const Bad bad[] = {
      {"SELEC 1", json::array(), "near \"SELEC\": syntax error"},
      {"SELECT ?", json::array(), "the query expects 1 parameters but 0 were given"},
      {"SELECT 1", json::array({1}), "the query expects 0 parameters but 1 were given"},
      {"SELECT 1; DROP TABLE settings", json::array(), "a query may hold only one statement"},
      {"SELECT ?", json::array({json::array({1})}), "parameter 1 must be a string, a number or null"},
  };
  for (const auto& c : bad) {
    auto result = b->select(kUrl, c.query, c.values);
    ASSERT_FALSE(result.ok()) << c.query;
    EXPECT_EQ(result.error(), c.error);
  }
  EXPECT_EQ(rows(*b, "SELECT count(*) AS n FROM settings")[0]["n"], 1);
}

// The text a page parses must give back exactly what SQLite holds, whatever its type.
TEST_F(SqlBridgeTest, RowsCrossAsOneJsonTextThatKeepsEveryValueExactly) {
  auto b = bridge(shipped());
  ASSERT_TRUE(b->load(kUrl).ok());
  struct Case {
    const char* expression;
    // The exact text of the value, compared without parsing, because a parser would hide
    // differences such as 3 against 3.0.
    const char* encoded;
  };
  const Case cases[] = {
      {"NULL", "null"},
      {"0", "0"},
      {"-42", "-42"},
      {"9007199254740991", "9007199254740991"},  // the largest integer a script number holds
      {"-9007199254740991", "-9007199254740991"},
      {"9007199254740992", R"("9007199254740992")"},
      {"9223372036854775807", R"("9223372036854775807")"},
      {"-9223372036854775807 - 1", R"("-9223372036854775808")"},
      {"0.1", "0.1"},
      {"2.5e-8", "2.5e-08"},
      {"3.0", "3"},
      {"-0.0", "-0"},
      {"1.7976931348623157e308", "1.7976931348623157e+308"},
      {"4.9406564584124654e-324", "5e-324"},
      {"9e999", "1e999"},
      {"-9e999", "-1e999"},
      {"''", R"("")"},
      {"'it''s \"quoted\" \\ here'", R"("it's \"quoted\" \\ here")"},
      {"char(0, 97, 0)", R"("\u0000a\u0000")"},
      {"char(1, 8, 9, 10, 12, 13, 31, 127)", R"("\u0001\u0008\t\n\u000c\r\u001f)"
                                             "\x7f\""},
      // One character of each plane in use (0, 1, 2, 3, 14, 15, 16), and the line separators.
      {"char(233, 8364, 65533, 128512, 131072, 196608, 917505, 983040, 1114111, 8232, 8233)",
       "\"\u00e9\u20ac\ufffd\U0001F600\U00020000\U00030000\U000E0001\U000F0000\U0010FFFF\u2028\u2029\""},
      {"CAST(x'f48fbfbf' AS TEXT)", "\"\U0010FFFF\""},  // the last code point, as bytes
      {"x''", "[]"},
      {"x'00ff10'", "[0,255,16]"},
  };
  for (const auto& c : cases) {
    auto text = b->select(kUrl, std::string("SELECT ") + c.expression + " AS v", json::array());
    ASSERT_TRUE(text.ok()) << c.expression << ": " << text.error();
    EXPECT_EQ(*text, std::string(R"([{"v":)") + c.encoded + "}]") << c.expression;
  }

  // Columns keep their order and names (escaped), rows their order; no rows is an empty array.
  auto two = b->select(kUrl, R"(SELECT 2 AS "z", 'x' AS "a""b" UNION ALL SELECT 1, NULL)", json::array());
  ASSERT_TRUE(two.ok()) << two.error();
  EXPECT_EQ(*two, R"([{"z":2,"a\"b":"x"},{"z":1,"a\"b":null}])");
  auto none = b->select(kUrl, "SELECT id FROM captures", json::array());
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_EQ(*none, "[]");
}

// A page cannot hold bytes that are not UTF-8, nor an answer of any size: such an answer fails
// with a reason instead of arriving altered or cut, and the connection goes on answering.
TEST_F(SqlBridgeTest, AnswersThatCannotCrossIntactFailWithTheReason) {
  auto b = bridge(shipped());
  ASSERT_TRUE(b->load(kUrl).ok());
  exec(*b, "CREATE TABLE t (n INTEGER, v)");
  exec(*b, "INSERT INTO t VALUES (1, 'fine'), (2, CAST(x'61ff62' AS TEXT))");
  const char* broken[] = {
      "61ff62",    // a byte that never starts a character
      "e28241",    // a sequence cut short by ASCII
      "eda080",    // an encoded surrogate
      "c0af",      // an overlong slash
      "f4908080",  // past U+10FFFF
      "f09f98",    // cut at the end
  };
  for (const char* hex : broken) {
    auto r = b->select(kUrl, std::string("SELECT 'ok' AS a, CAST(x'") + hex + "' AS TEXT) AS v", json::array());
    ASSERT_FALSE(r.ok()) << hex;
    EXPECT_EQ(r.error(), R"(the text in column "v" of row 1 is not valid UTF-8)") << hex;
  }
  auto second = b->select(kUrl, "SELECT v FROM t ORDER BY n", json::array());
  ASSERT_FALSE(second.ok());
  // Rows count from 1, and the good first row does not come out alone: the whole answer fails.
  EXPECT_EQ(second.error(), R"(the text in column "v" of row 2 is not valid UTF-8)");
  EXPECT_EQ(rows(*b, "SELECT v FROM t WHERE n = 1"), json::parse(R"([{"v":"fine"}])"));

  // The limit is in bytes of answer text, and the message gives it in whole MiB, so 1000 reads as
  // 0.
  b->set_answer_limit(1000);
  const char* too_large = "the answer is larger than 0 MiB: ask for fewer rows or columns";
  // Each query passes 1000 in its own way. A blob of 501 zeros needs 501 digits, 500 commas and 2
  // brackets, 1003 in all; the text has 1001 characters; the 200 rows of the last query are tiny
  // but add up. By the same count 400 zeros take 801 characters and fit.
  for (const char* query :
       {"SELECT zeroblob(501) AS v", "SELECT printf('%.1001c', 'x') AS v",
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 200) SELECT x FROM n"}) {
    auto r = b->select(kUrl, query, json::array());
    ASSERT_FALSE(r.ok()) << query;
    EXPECT_EQ(r.error(), too_large) << query;
  }
  EXPECT_EQ(rows(*b, "SELECT zeroblob(400) AS v")[0]["v"].size(), 400u);
  EXPECT_EQ(rows(*b, "SELECT printf('%.900c', 'x') AS v")[0]["v"].get<std::string>().size(), 900u);
}

TEST_F(SqlBridgeTest, OnlyRegisteredDatabasesCanBeOpened) {
  auto b = bridge(shipped());
  // The URL has to match a registered one; it is not resolved as a path. The check after the loop
  // shows that a refused load does not even create the directory.
  for (const char* url : {"sqlite:../../etc/passwd", "sqlite:other.db", "sqlite:/tmp/x.db"}) {
    auto r = b->load(url);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), std::string("unknown database: ") + url);
  }
  EXPECT_FALSE(fs::exists(dir));
}

TEST_F(SqlBridgeTest, CloseLetsOtherPagesGoOnWithoutMigratingAgain) {
  auto b = bridge(shipped());
  ASSERT_TRUE(b->load(kUrl).ok());
  exec(*b, "INSERT INTO settings (key, value) VALUES ('a', 'b')");
  ASSERT_TRUE(b->close(kUrl).ok());
  // No load comes between close and this query, yet it works, while on a bridge that was never
  // loaded select fails. Whether the connection was kept or opened again is not visible here.
  EXPECT_EQ(rows(*b, "SELECT value FROM settings")[0]["value"], "b");
}

}  // namespace
}  // namespace lumiscribe::shell
