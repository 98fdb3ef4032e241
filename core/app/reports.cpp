/*
 * Validates a report and writes it as one indented JSON file. Bad input is refused before the disk
 * is touched; then the folder is made, the body is built in a fixed key order and replace_file
 * writes it. The atomic counter is the only state shared between calls, which may run on several
 * worker threads at once.
 */
#include "app/reports.hpp"

#include <atomic>
#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>

#include "app/config.hpp"
#include "system/files.hpp"
#include "system/paths.hpp"
#include "system/text.hpp"

namespace lumiscribe::app {
namespace {

std::atomic<unsigned long long> REPORT_COUNTER{0};
constexpr size_t kMaxText = size_t{64} * 1024;

// At 42 ms past 09:05:07 the compact form ends in T090507042Z and the long one in T09:05:07.042Z.
// The compact form has no colons or dots and goes into the file name.
std::string utc_now(bool compact) {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buffer[40];
  std::strftime(buffer, sizeof buffer, compact ? "%Y%m%dT%H%M%S" : "%Y-%m-%dT%H:%M:%S", &tm);
  char out[48];
  std::snprintf(out, sizeof out, compact ? "%s%03lldZ" : "%s.%03lldZ", buffer, static_cast<long long>(ms));
  return out;
}

}  // namespace

Result<std::filesystem::path> write_report(const std::filesystem::path& directory, const Report& report) {
  if (report.kind != "feedback" && report.kind != "error") return make_error("unknown report kind: " + report.kind);
  if (report.message.empty()) return make_error("The report is empty.");
  // Counts bytes, not characters; exactly 65536 still passes.
  if (report.message.size() > kMaxText || report.details.size() > kMaxText)
    return make_error("The report is too long.");
  if (auto made = system::make_folder(directory); !made) {
    return make_error("cannot create " + directory.string() + ": " + made.error());
  }

  nlohmann::ordered_json body;
  body["kind"] = report.kind;
  body["time"] = utc_now(false);
  body["version"] = kVersion;
  body["os"] = "linux";
  // Dumping JSON throws on invalid UTF-8, so the text is made valid first.
  body["message"] = system::lossy_utf8(report.message);
  if (!report.details.empty()) body["details"] = system::lossy_utf8(report.details);

  // The counter tells apart reports of one kind made within the same millisecond.
  auto name = system::temp_file_name(report.kind + "-" + utc_now(true), REPORT_COUNTER.fetch_add(1), ".json");
  auto path = directory / name;
  if (auto written = system::replace_file(path, body.dump(2) + "\n"); !written) return make_error(written.error());
  return path;
}

}  // namespace lumiscribe::app
