// The native half of a query's answer on a real database file: SQLite alone (every row and
// column stepped through and read), on a connection set up as the bridge's ("sqlite") and on
// one with SQLite's defaults ("stock"), and the SQL bridge's select (SQLite and the rows' JSON
// text).
//
//   sql_bridge_bench DATABASE_FILE ROUNDS < [{"name", "query", "values"}, ...]
//
// Prints {"name": {"sqlite": [ms...], "stock": [ms...], "bridge": [ms...], "bytes": n}, ...};
// asserts nothing.

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/sql_bridge.hpp"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Reads every value the way a caller must, so SQLite does all the work of the answer.
size_t step_through(sqlite3* db, const std::string& query, const json& values) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, query.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    std::cerr << sqlite3_errmsg(db) << "\n";
    std::exit(1);
  }
  for (size_t i = 0; i < values.size(); ++i) {
    const auto& v = values[i];
    int at = static_cast<int>(i) + 1;
    if (v.is_number_integer()) {
      sqlite3_bind_int64(stmt, at, v.get<int64_t>());
    } else if (v.is_string()) {
      sqlite3_bind_text(stmt, at, v.get_ref<const std::string&>().c_str(), -1, SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_null(stmt, at);
    }
  }
  size_t bytes = 0;
  int columns = sqlite3_column_count(stmt);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    for (int c = 0; c < columns; ++c) {
      switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_TEXT:
          bytes += sqlite3_column_text(stmt, c) != nullptr ? static_cast<size_t>(sqlite3_column_bytes(stmt, c)) : 0;
          break;
        case SQLITE_BLOB:
          bytes += sqlite3_column_blob(stmt, c) != nullptr ? static_cast<size_t>(sqlite3_column_bytes(stmt, c)) : 0;
          break;
        default:
          bytes += static_cast<size_t>(sqlite3_column_int64(stmt, c) & 1);
      }
    }
  }
  sqlite3_finalize(stmt);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: sql_bridge_bench DATABASE_FILE ROUNDS < queries.json\n";
    return 2;
  }
  std::filesystem::path file = argv[1];
  int rounds = std::stoi(argv[2]);
  json cases = json::parse(std::string(std::istreambuf_iterator<char>(std::cin), {}));

  sqlite3* tuned = nullptr;
  sqlite3* stock = nullptr;
  if (sqlite3_open_v2(file.c_str(), &tuned, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
      sqlite3_open_v2(file.c_str(), &stock, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::cerr << "cannot open " << file << "\n";
    return 1;
  }
  lumiscribe::shell::tune_connection(tuned);
  std::string url = "sqlite:" + file.filename().string();
  lumiscribe::shell::SqlBridge bridge(file.parent_path(), {{url, {}}});
  if (auto loaded = bridge.load(url); !loaded) {
    std::cerr << loaded.error() << "\n";
    return 1;
  }

  json out = json::object();
  for (const auto& c : cases) {
    const auto& query = c["query"].get_ref<const std::string&>();
    const json& values = c["values"];
    json sqlite_ms = json::array();
    json stock_ms = json::array();
    json bridge_ms = json::array();
    size_t bytes = 0;
    // Warm the caches, as the page's warm-up call does.
    step_through(tuned, query, values);
    step_through(stock, query, values);
    for (int r = 0; r < rounds; ++r) {
      auto start = Clock::now();
      step_through(tuned, query, values);
      sqlite_ms.push_back(ms_since(start));
      start = Clock::now();
      step_through(stock, query, values);
      stock_ms.push_back(ms_since(start));
      start = Clock::now();
      auto text = bridge.select(url, query, values);
      bridge_ms.push_back(ms_since(start));
      if (!text) {
        std::cerr << text.error() << "\n";
        return 1;
      }
      bytes = text->size();
    }
    out[c["name"].get<std::string>()] = {
        {"sqlite", sqlite_ms}, {"stock", stock_ms}, {"bridge", bridge_ms}, {"bytes", bytes}};
  }
  sqlite3_close(tuned);
  sqlite3_close(stock);
  std::cout << out.dump() << "\n";
  return 0;
}
