/*
 * Runs SQL from pages against registered SQLite files and turns the results into JSON. load goes
 * through connection() with migrate set, which opens the file and brings its schema up to date;
 * select and execute use the same function but are refused until a load has succeeded. Both then
 * go through prepare, which binds the parameters, and step the statement to its end. select writes
 * its JSON text by hand, straight from the column values. open_ holds the connections and
 * migrated_ remembers successful loads, so the two can differ after close.
 */
#include "shell/sql_bridge.hpp"

#include <glib.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <iterator>
#include <string_view>
#include <system_error>

#include "system/text.hpp"

namespace lumiscribe::shell {
namespace {

using nlohmann::json;

// Safe to repeat on later loads, since an existing table is left as it is. installed_on is filled
// by its default, so the insert in connection() does not name it.
constexpr const char* kBookkeeping =
    "CREATE TABLE IF NOT EXISTS _lumiscribe_migrations ("
    " version INTEGER PRIMARY KEY,"
    " description TEXT NOT NULL,"
    " installed_on TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),"
    " success INTEGER NOT NULL,"
    " checksum TEXT NOT NULL,"
    " execution_time_ms INTEGER NOT NULL)";

// Finalises the statement on every way out of a function, early error returns included. A null
// statement is fine, as sqlite3_finalize ignores it.
struct Stmt {
  sqlite3_stmt* s = nullptr;
  ~Stmt() { sqlite3_finalize(s); }
};

std::string errmsg(sqlite3* db) { return sqlite3_errmsg(db); }

// Runs all statements in the text and drops any rows. The message is allocated by SQLite, so it is
// copied before sqlite3_free; without one, the connection's last error is used.
Status exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message != nullptr ? message : errmsg(db);
    sqlite3_free(message);
    return make_error(text);
  }
  return ok_status();
}

bool only_whitespace_or_comments(const char* tail) {
  // sqlite3_complete-style scan is overkill here: a tail of blanks and ';' is fine.
  for (const char* p = tail; p != nullptr && *p != '\0'; ++p) {
    if (*p != ' ' && *p != '\n' && *p != '\r' && *p != '\t' && *p != ';') return false;
  }
  return true;
}

// Fills the caller's stmt and returns its address on success. The caller keeps ownership, so a
// statement that fails a later check here is still finalised by the caller's Stmt.
Result<Stmt*> prepare(sqlite3* db, const std::string& query, const json& values, Stmt& stmt) {
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db, query.c_str(), static_cast<int>(query.size()), &stmt.s, &tail) != SQLITE_OK) {
    return make_error(errmsg(db));
  }
  // SQLite compiles an empty or comment-only text without error but yields no statement.
  if (stmt.s == nullptr) return make_error("the query holds no statement");
  // SQLite compiles just the first statement and points tail behind it. "SELECT 1; " passes, while
  // "SELECT 1; DELETE FROM t" is refused rather than half executed.
  if (!only_whitespace_or_comments(tail)) return make_error("a query may hold only one statement");
  if (!values.is_array()) return make_error("query parameters must be an array");
  // SQLite reports the highest parameter index, not the number of question marks: "?1 = ?1"
  // expects one value, "?3" alone expects three.
  int expected = sqlite3_bind_parameter_count(stmt.s);
  if (static_cast<size_t>(expected) != values.size()) {
    return make_error("the query expects " + std::to_string(expected) + " parameters but " +
                      std::to_string(values.size()) + " were given");
  }
  // JSON arrays count from 0 and SQLite parameters from 1, hence i + 1 in the bindings and in the
  // error text.
  for (int i = 0; i < expected; ++i) {
    const json& v = values[static_cast<size_t>(i)];
    int rc = SQLITE_OK;
    if (v.is_null()) {
      rc = sqlite3_bind_null(stmt.s, i + 1);
    } else if (v.is_boolean()) {
      rc = sqlite3_bind_int64(stmt.s, i + 1, v.get<bool>() ? 1 : 0);
    } else if (v.is_number_integer()) {
      rc = v.is_number_unsigned() ? sqlite3_bind_int64(stmt.s, i + 1, static_cast<sqlite3_int64>(v.get<uint64_t>()))
                                  : sqlite3_bind_int64(stmt.s, i + 1, v.get<int64_t>());
    } else if (v.is_number_float()) {
      rc = sqlite3_bind_double(stmt.s, i + 1, v.get<double>());
    } else if (v.is_string()) {
      const auto& s = v.get_ref<const std::string&>();
      // SQLITE_TRANSIENT makes SQLite copy the bytes, so the binding does not depend on how long
      // the JSON value lives.
      rc = sqlite3_bind_text(stmt.s, i + 1, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    } else {
      return make_error("parameter " + std::to_string(i + 1) + " must be a string, a number or null");
    }
    if (rc != SQLITE_OK) return make_error(errmsg(db));
  }
  return &stmt;
}

// The text of a JSON string without its quotes; false, with `out` partly written, when `s` is
// not UTF-8. SQLite keeps whatever bytes it was given, and a page can only hold Unicode text:
// such a value is refused rather than handed over altered.
bool append_escaped(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  size_t i = 0;
  while (i < s.size()) {
    // Copy runs of plain ASCII in one go: they are almost all of a typical text.
    size_t run = i;
    while (run < s.size()) {
      auto c = static_cast<unsigned char>(s[run]);
      if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
      ++run;
    }
    out.append(s.data() + i, run - i);
    i = run;
    if (i == s.size()) break;
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      char32_t code_point = 0;
      // Returns the length of the sequence and 0 for malformed input. Valid sequences are copied
      // unescaped, since JSON text may hold them as they are.
      size_t length = system::utf8_sequence_at(s, i, code_point);
      if (length == 0) return false;
      out.append(s.data() + i, length);
      i += length;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    ++i;
  }
  return true;
}

// On failure the opening quote and part of the text stay in `out`, so the caller has to discard
// the whole string, as select does.
bool append_json_string(std::string& out, std::string_view s) {
  out += '"';
  if (!append_escaped(out, s)) return false;
  out += '"';
  return true;
}

template <typename Number>
void append_number(std::string& out, Number value) {
  // Enough for the longest values: 20 characters for a 64-bit integer such as -9223372036854775808
  // and 24 for a double in shortest form.
  char buffer[32];
  auto end = std::to_chars(std::begin(buffer), std::end(buffer), value).ptr;
  out.append(buffer, end);
}

// Scripts read numbers as doubles: integers past this lose digits.
constexpr sqlite3_int64 kMaxSafeInteger = 9007199254740991;  // 2^53 - 1

enum class Appended { Ok, NotUtf8, TooLarge };

// Refuses a text or blob whose JSON could not fit in `limit` before building any of it.
Appended append_column(std::string& out, sqlite3_stmt* s, int i, size_t limit) {
  switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER: {
      sqlite3_int64 value = sqlite3_column_int64(s, i);
      // 9007199254740991 is written as a number, 9007199254740993 as "9007199254740993" in quotes,
      // because a double would round it to ...992.
      bool safe = value >= -kMaxSafeInteger && value <= kMaxSafeInteger;
      if (!safe) out += '"';
      append_number(out, static_cast<int64_t>(value));
      if (!safe) out += '"';
      return Appended::Ok;
    }
    case SQLITE_FLOAT: {
      double value = sqlite3_column_double(s, i);
      if (std::isnan(value)) {
        out += "null";
      } else if (std::isinf(value)) {
        out += value > 0 ? "1e999" : "-1e999";  // JSON has no infinity; parsers overflow to it
      } else {
        append_number(out, value);  // std::to_chars gives the shortest text that reads back exactly
      }
      return Appended::Ok;
    }
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));  // NOLINT
      // Asked for after sqlite3_column_text, so it is the size of the UTF-8 form that call
      // produced. An embedded zero byte does not cut the text short.
      auto size = static_cast<size_t>(sqlite3_column_bytes(s, i));
      if (out.size() + size > limit) return Appended::TooLarge;
      return append_json_string(out, std::string_view(text, size)) ? Appended::Ok : Appended::NotUtf8;
    }
    case SQLITE_BLOB: {
      const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(s, i));
      int size = sqlite3_column_bytes(s, i);
      // Each byte takes at least one digit plus a comma or bracket: three zero bytes become
      // [0,0,0], 7 characters against the estimate of 6. The estimate never exceeds the real size,
      // so nothing that fits is refused here.
      if (out.size() + 2 * static_cast<size_t>(size) > limit) return Appended::TooLarge;  // at least "n,"
      out += '[';
      for (int k = 0; k < size; ++k) {
        if (k > 0) out += ',';
        append_number(out, static_cast<int>(data[k]));
      }
      out += ']';
      return Appended::Ok;
    }
    default:
      out += "null";
      return Appended::Ok;
  }
}

}  // namespace

// Closes the handle when the entry leaves open_, or when opening fails: SQLite usually hands out a
// handle even then, and it has to be closed. A null handle is ignored.
struct SqlBridge::Connection {
  sqlite3* db = nullptr;
  ~Connection() { sqlite3_close_v2(db); }
};

void tune_connection(sqlite3* db) {
  // A search reads through much of the file, far more than SQLite's default 2 MiB page cache
  // holds: every query would read its pages again, one system call and copy each (tenfold
  // slower on a busy machine). Mapped, the pages come straight from the system's file cache.
  exec(db, "PRAGMA mmap_size = 268435456");
}

// Covers the exact bytes, so changing even a space or comment in a migration that was already
// applied makes the next load fail.
std::string migration_checksum(const std::string& sql) {
  gchar* hex = g_compute_checksum_for_string(G_CHECKSUM_SHA256, sql.data(), static_cast<gssize>(sql.size()));
  std::string out(hex);
  g_free(hex);
  return out;
}

SqlBridge::SqlBridge(std::filesystem::path directory, std::vector<DatabaseRegistration> databases)
    : directory_(std::move(directory)), databases_(std::move(databases)) {}

// Defined here because destroying open_ needs the complete Connection type, which the header only
// declares.
SqlBridge::~SqlBridge() = default;

std::filesystem::path SqlBridge::file_for(const std::string& url) const {
  constexpr std::string_view kScheme = "sqlite:";
  return directory_ / url.substr(kScheme.size());
}

// Returns the open connection for a registered URL, opening it if needed, and with `migrate` also
// applies what is pending. The pointer belongs to open_ and is valid until close() erases the
// entry. If a migration fails, the connection stays open but migrated_ stays false, so queries are
// still refused and another load tries again.
Result<SqlBridge::Connection*> SqlBridge::connection(const std::string& url, bool migrate) {
  const DatabaseRegistration* registration = nullptr;
  for (const auto& d : databases_) {
    if (d.url == url) registration = &d;
  }
  // Only registered databases: a page must not be able to open arbitrary paths.
  if (registration == nullptr) return make_error("unknown database: " + url);

  // Queries before a successful load would run against an unmigrated (or refused) file.
  if (!migrate && !migrated_[url]) return make_error("database " + url + " is not loaded");
  auto found = open_.find(url);
  if (found == open_.end()) {
    std::error_code ec;
    std::filesystem::create_directories(directory_, ec);
    if (ec) return make_error("cannot create " + directory_.string() + ": " + ec.message());
    auto conn = std::make_unique<Connection>();
    auto path = file_for(url);
    int rc = sqlite3_open_v2(path.c_str(), &conn->db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      std::string text = conn->db != nullptr ? errmsg(conn->db) : "cannot open " + path.string();
      return make_error(text);
    }
    // Waits up to 5 s for a lock held by another connection, such as one in a second process,
    // before reporting that the database is busy.
    sqlite3_busy_timeout(conn->db, 5000);
    sqlite3_extended_result_codes(conn->db, 1);
    tune_connection(conn->db);
    found = open_.emplace(url, std::move(conn)).first;
  }
  Connection* conn = found->second.get();
  // A connection reopened after close() returns here, and so does a repeated load: migrations are
  // checked once per URL in the life of the bridge.
  if (!migrate || migrated_[url]) return conn;

  sqlite3* db = conn->db;
  if (auto s = exec(db, kBookkeeping); !s) return make_error(s.error());

  std::map<int, std::pair<bool, std::string>> applied;
  {
    // The inner block finalises this reader before any migration starts to change the schema.
    Stmt stmt;
    if (sqlite3_prepare_v2(db, "SELECT version, success, checksum FROM _lumiscribe_migrations ORDER BY version", -1,
                           &stmt.s, nullptr) != SQLITE_OK) {
      return make_error(errmsg(db));
    }
    while (sqlite3_step(stmt.s) == SQLITE_ROW) {
      applied[sqlite3_column_int(stmt.s, 0)] = {
          sqlite3_column_int(stmt.s, 1) != 0, reinterpret_cast<const char*>(sqlite3_column_text(stmt.s, 2))};  // NOLINT
    }
  }

  // A sorted copy, so registration order does not matter. Versions must be unique: a duplicate
  // pending version would fail on the primary key of the bookkeeping table and be rolled back.
  auto migrations = registration->migrations;
  std::sort(migrations.begin(), migrations.end(), [](const auto& a, const auto& b) { return a.version < b.version; });
  // All recorded migrations are verified before any new one runs, so a file with a mismatch is
  // left unchanged. With 1 and 2 recorded and 1 to 3 registered, 1 and 2 are compared here and
  // just 3 runs below.
  for (const auto& m : migrations) {
    auto it = applied.find(m.version);
    if (it == applied.end()) continue;
    if (!it->second.first) {
      return make_error("migration " + std::to_string(m.version) + " was partially applied; the database needs repair");
    }
    if (it->second.second != migration_checksum(m.sql)) {
      return make_error("migration " + std::to_string(m.version) + " was previously applied but has been modified");
    }
  }

  for (const auto& m : migrations) {
    if (applied.count(m.version) != 0) continue;
    auto start = std::chrono::steady_clock::now();
    // IMMEDIATE takes the write lock at once, so waiting for another writer happens here and not
    // in the middle of the migration. The migration's own SQL must not begin or commit a
    // transaction.
    if (auto s = exec(db, "BEGIN IMMEDIATE"); !s) return make_error(s.error());
    auto applied_ok = exec(db, m.sql);
    if (applied_ok) {
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
      Stmt record;
      const char* sql =
          "INSERT INTO _lumiscribe_migrations (version, description, success, checksum, execution_time_ms) "
          "VALUES (?, ?, 1, ?, ?)";
      // The record is written in the same transaction as the schema change, so a crash leaves
      // either both or neither.
      auto checksum = migration_checksum(m.sql);
      if (sqlite3_prepare_v2(db, sql, -1, &record.s, nullptr) != SQLITE_OK) {
        applied_ok = make_error(errmsg(db));
      } else {
        sqlite3_bind_int(record.s, 1, m.version);
        sqlite3_bind_text(record.s, 2, m.description.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(record.s, 3, checksum.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(record.s, 4, ms);
        if (sqlite3_step(record.s) != SQLITE_DONE) applied_ok = make_error(errmsg(db));
      }
    }
    if (!applied_ok) {
      // Undoes this migration alone; earlier ones are already committed. If 2 succeeds and 3
      // fails, the next load resumes at 3.
      exec(db, "ROLLBACK");
      return make_error("migration " + std::to_string(m.version) + " (" + m.description +
                        ") failed: " + applied_ok.error());
    }
    if (auto s = exec(db, "COMMIT"); !s) {
      // A failed COMMIT, for example on a busy database, can leave the transaction open, and the
      // next BEGIN on this connection would then fail.
      exec(db, "ROLLBACK");
      return make_error(s.error());
    }
  }
  migrated_[url] = true;
  return conn;
}

Result<std::string> SqlBridge::load(const std::string& url) {
  auto conn = connection(url, true);
  if (!conn) return make_error(conn.error());
  return url;
}

// Builds the answer in one string while stepping. Any error, even in a late row, drops what was
// built, so a caller never receives a partial array.
Result<std::string> SqlBridge::select(const std::string& url, const std::string& query, const json& values) {
  auto conn = connection(url, false);
  if (!conn) return make_error(conn.error());
  sqlite3* db = (*conn)->db;
  Stmt stmt;
  if (auto p = prepare(db, query, values, stmt); !p) return make_error(p.error());
  int columns = sqlite3_column_count(stmt.s);
  std::vector<std::string> names(static_cast<size_t>(columns));
  // The escaped names are prepared once with their punctuation and reused for every row: columns
  // id and name give {"id": and ,"name": as keys.
  std::vector<std::string> keys(static_cast<size_t>(columns));
  for (int i = 0; i < columns; ++i) {
    const char* name = sqlite3_column_name(stmt.s, i);
    if (name == nullptr) return make_error("out of memory");
    auto& key = keys[static_cast<size_t>(i)];
    key = i == 0 ? "{" : ",";
    if (!append_json_string(key, name)) return make_error("a column name is not valid UTF-8");
    key += ':';
    names[static_cast<size_t>(i)] = name;
  }
  std::string rows = "[";
  for (size_t row = 0;; ++row) {
    int rc = sqlite3_step(stmt.s);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return make_error(errmsg(db));
    if (row > 0) rows += ',';
    for (int i = 0; i < columns; ++i) {
      rows += keys[static_cast<size_t>(i)];
      auto appended = append_column(rows, stmt.s, i, answer_limit_);
      if (appended == Appended::NotUtf8) {
        return make_error("the text in column \"" + names[static_cast<size_t>(i)] + "\" of row " +
                          std::to_string(row + 1) + " is not valid UTF-8");
      }
      // A page holds the answer as one string and copies it while parsing: past the limit the
      // engine would run out of memory or string length.
      if (appended == Appended::TooLarge || rows.size() > answer_limit_) {
        return make_error("the answer is larger than " + std::to_string(answer_limit_ >> 20) +
                          " MiB: ask for fewer rows or columns");
      }
    }
    rows += columns == 0 ? "{}" : "}";
  }
  rows += ']';
  return rows;
}

Result<nlohmann::json> SqlBridge::execute(const std::string& url, const std::string& query, const json& values) {
  auto conn = connection(url, false);
  if (!conn) return make_error(conn.error());
  sqlite3* db = (*conn)->db;
  Stmt stmt;
  if (auto p = prepare(db, query, values, stmt); !p) return make_error(p.error());
  // The last insert id belongs to the connection, not to a table: reset it so an id is
  // reported only when this statement inserted a row.
  sqlite3_set_last_insert_rowid(db, 0);
  int rc = SQLITE_ROW;
  while (rc == SQLITE_ROW) rc = sqlite3_step(stmt.s);
  if (rc != SQLITE_DONE) return make_error(errmsg(db));
  sqlite3_int64 inserted = sqlite3_last_insert_rowid(db);
  json result = json::object();
  result["rowsAffected"] = static_cast<int64_t>(sqlite3_changes64(db));
  result["lastInsertId"] = inserted != 0 ? json(static_cast<int64_t>(inserted)) : json(nullptr);
  return result;
}

Status SqlBridge::close(const std::string& url) {
  // Other pages share the connection; it is reopened (without migrating again) on their next call.
  open_.erase(url);
  return ok_status();
}

}  // namespace lumiscribe::shell
