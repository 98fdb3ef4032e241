#pragma once
// Build-time configuration of the program.
//
// The pages' content security policy and MIME table live in web_policy.json (generated into
// web/policy.hpp). Its connect-src allows our own origin (which also carries the byte channel),
// the IPC scheme and its local fallback origin, and the maker's service; crash reports stay on
// the device, so no reporting origin is allowed.

namespace lumiscribe::app {

inline constexpr const char* kProductName = "Lumiscribe";
inline constexpr const char* kVersion = "0.3.1";
inline constexpr const char* kDatabaseUrl = "sqlite:lumiscribe.db";
// The maker's web service: model downloads and the privacy page.
inline constexpr const char* kMakerOrigin = "https://lumiscribe.app";

}  // namespace lumiscribe::app
