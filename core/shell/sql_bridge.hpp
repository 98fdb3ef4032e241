#pragma once
// SQLite access for the web pages: one connection per registered database, migrations
// applied on the first load, positional "?" parameters only.
//
// Not thread-safe: the shell runs every call on one dedicated thread, which also means
// several windows writing at once are simply serialised and never see "database is locked".

#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "system/result.hpp"

namespace lumiscribe::shell {

struct Migration {
  int version = 0;
  std::string description;
  std::string sql;
};

struct DatabaseRegistration {
  std::string url;  // "sqlite:lumiscribe.db"
  std::vector<Migration> migrations;
};

class SqlBridge {
 public:
  // Database files live in `directory` (created on the first load).
  SqlBridge(std::filesystem::path directory, std::vector<DatabaseRegistration> databases);
  ~SqlBridge();
  SqlBridge(const SqlBridge&) = delete;
  SqlBridge& operator=(const SqlBridge&) = delete;

  // Opens the database and applies pending migrations; answers the URL.
  Result<std::string> load(const std::string& url);
  // The rows as one JSON text: an array of objects keyed by column name, in column order.
  // Handing pages one text to parse is several times faster than building their values one
  // by one. Values: NULL as null; INTEGER as a number, or as its decimal digits in a string
  // when a script number would round it (beyond 2^53 - 1); REAL as the shortest number that
  // reads back as the same double, infinities as +-1e999; TEXT as a string; BLOB as an array
  // of byte values. Fails, rather than alter a value, on text that is not UTF-8, and on an
  // answer larger than the answer limit.
  Result<std::string> select(const std::string& url, const std::string& query, const nlohmann::json& values);
  // {"rowsAffected": n, "lastInsertId": id or null}
  Result<nlohmann::json> execute(const std::string& url, const std::string& query, const nlohmann::json& values);
  Status close(const std::string& url);

  // The largest answer `select` hands over, in bytes of JSON text (256 MiB unless set).
  void set_answer_limit(size_t bytes) { answer_limit_ = bytes; }

  // The file a registered URL maps to.
  [[nodiscard]] std::filesystem::path file_for(const std::string& url) const;

 private:
  struct Connection;
  Result<Connection*> connection(const std::string& url, bool migrate);

  std::filesystem::path directory_;
  std::vector<DatabaseRegistration> databases_;
  std::map<std::string, std::unique_ptr<Connection>> open_;
  std::map<std::string, bool> migrated_;
  size_t answer_limit_ = size_t{256} << 20;
};

// The settings of every connection the bridge opens.
void tune_connection(sqlite3* db);

// Checksum recorded per applied migration (hex SHA-256 of its text).
std::string migration_checksum(const std::string& sql);

}  // namespace lumiscribe::shell
