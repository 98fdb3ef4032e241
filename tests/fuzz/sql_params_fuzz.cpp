// Parameters a page binds to its queries. Whatever they hold, a call answers rows or an error,
// a value comes back as it was sent, the answer serialises, and a query of two statements runs
// neither of them.

#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz_check.hpp"
#include "shell/page_rules.hpp"
#include "shell/sql_bridge.hpp"

namespace {

using namespace lumiscribe::shell;
using nlohmann::json;

constexpr const char* kUrl = "sqlite:fuzz.db";

const char* const kQueries[] = {
    "INSERT INTO t (a, b, c) VALUES (?, ?, ?)",
    "SELECT a, b, c, typeof(a) AS ta FROM t WHERE a = ? OR b = ? LIMIT 5",
    "UPDATE t SET b = ? WHERE a = ?",
    "SELECT count(*) AS n FROM t WHERE c LIKE ?",
    "SELECT CAST(? AS TEXT) AS text, CAST(? AS BLOB) AS bytes",
    "SELECT ?1 AS one, ?2 AS two, ?1 AS again",
    "SELECT :named AS v",
    "INSERT INTO t (a) VALUES (?); DELETE FROM guard",
};
constexpr std::size_t kEcho = 8;  // "SELECT ? AS v": the value must come back unchanged

struct Fixture {
  std::filesystem::path dir;
  std::unique_ptr<SqlBridge> bridge;

  Fixture() {
    char pattern[] = "/tmp/sql-params-fuzz-XXXXXX";
    dir = mkdtemp(pattern);
    bridge = std::make_unique<SqlBridge>(
        dir,
        std::vector<DatabaseRegistration>{
            {kUrl, {{1, "fuzz", "CREATE TABLE t (a, b, c); CREATE TABLE guard (x); INSERT INTO guard VALUES (1);"}}}});
    FUZZ_CHECK(bridge->load(kUrl).ok());
  }
  ~Fixture() {
    bridge.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// A value as SQLite gives it back: booleans are integers, JSON has no infinity, and an integer
// a script cannot hold exactly comes back as its decimal text.
bool same_value(const json& sent, const json& back) {
  if (sent.is_boolean()) return back == (sent.get<bool>() ? 1 : 0);
  if (sent.is_number_integer() && back.is_string()) {
    const bool unsafe = sent.is_number_unsigned() ? sent.get<std::uint64_t>() > 9007199254740991U
                                                  : (sent.get<std::int64_t>() > 9007199254740991LL ||
                                                     sent.get<std::int64_t>() < -9007199254740991LL);
    return unsafe && back == (sent.is_number_unsigned() ? std::to_string(sent.get<std::uint64_t>())
                                                        : std::to_string(sent.get<std::int64_t>()));
  }
  if (sent.is_number_float() && !std::isfinite(sent.get<double>())) return back.is_number_float();
  if (sent.is_number() && back.is_number()) return sent.get<double>() == back.get<double>();
  return sent == back;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  auto& f = fixture();
  const std::size_t pick = in.ConsumeIntegralInRange<std::size_t>(0, kEcho);
  const std::string text = in.ConsumeRemainingBytesAsString();

  // Parameters as the page sends them (JSON), or, when the bytes are no JSON, as strings of
  // any bytes, which only a damaged database could hand back.
  json values = json::parse(text, nullptr, false);
  if (values.is_discarded()) {
    values = json::array();
    for (std::size_t at = 0; at <= text.size();) {
      auto cut = text.find('\n', at);
      values.push_back(text.substr(at, cut == std::string::npos ? std::string::npos : cut - at));
      if (cut == std::string::npos) break;
      at = cut + 1;
    }
  }

  const std::string query = pick == kEcho ? "SELECT ? AS v" : kQueries[pick];
  const bool reads = query.starts_with("SELECT");
  // Rows come back as the JSON text the page parses: it must always be valid JSON.
  lumiscribe::Result<json> result = lumiscribe::make_error("unset");
  if (reads) {
    auto text = f.bridge->select(kUrl, query, values);
    if (text) {
      json rows = json::parse(*text, nullptr, false);
      FUZZ_CHECK(!rows.is_discarded());
      result = std::move(rows);
    } else {
      result = lumiscribe::Error{text.error()};
    }
  } else {
    result = f.bridge->execute(kUrl, query, values);
  }
  if (result) {
    FUZZ_CHECK(reads ? result->is_array() : result->is_object());
    (void)ipc_answer_text(*result);
    if (pick == kEcho) {
      FUZZ_CHECK(result->size() == 1);
      const json& back = (*result)[0]["v"];
      FUZZ_CHECK(same_value(values[0], back));
    }
  } else {
    FUZZ_CHECK(!result.error().empty());
  }

  auto guard = f.bridge->select(kUrl, "SELECT count(*) AS n FROM guard", json::array());
  FUZZ_CHECK(guard && json::parse(*guard)[0]["n"] == 1);
  // Keeps the table small, so each run stays fast.
  (void)f.bridge->execute(kUrl, "DELETE FROM t WHERE rowid NOT IN (SELECT rowid FROM t LIMIT 50)", json::array());
  return 0;
}
