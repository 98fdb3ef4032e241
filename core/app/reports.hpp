#pragma once
// Error and feedback reports. Nothing is sent anywhere: each report is a small JSON file in
// the data folder's "reports" directory, for the user to read or attach to a message.

#include <filesystem>
#include <string>

#include "system/result.hpp"

namespace lumiscribe::app {

struct Report {
  std::string kind;  // "feedback" or "error"
  std::string message;
  std::string details;
};

// Writes the report and answers its path. Refuses unknown kinds and empty or oversized
// messages.
Result<std::filesystem::path> write_report(const std::filesystem::path& directory, const Report& report);

}  // namespace lumiscribe::app
