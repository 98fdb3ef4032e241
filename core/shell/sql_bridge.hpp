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
  // Rows as objects keyed by column name.
  Result<nlohmann::json> select(const std::string& url, const std::string& query, const nlohmann::json& values);
  // {"rowsAffected": n, "lastInsertId": id or null}
  Result<nlohmann::json> execute(const std::string& url, const std::string& query, const nlohmann::json& values);
  Status close(const std::string& url);

  // The file a registered URL maps to.
  [[nodiscard]] std::filesystem::path file_for(const std::string& url) const;

 private:
  struct Connection;
  Result<Connection*> connection(const std::string& url, bool migrate);

  std::filesystem::path directory_;
  std::vector<DatabaseRegistration> databases_;
  std::map<std::string, std::unique_ptr<Connection>> open_;
  std::map<std::string, bool> migrated_;
};

// Checksum recorded per applied migration (hex SHA-256 of its text).
std::string migration_checksum(const std::string& sql);

}  // namespace lumiscribe::shell
