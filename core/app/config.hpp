#pragma once
// Build-time configuration of the program.

namespace lumiscribe::app {

inline constexpr const char* kProductName = "Lumiscribe";
inline constexpr const char* kVersion = "0.3.1";
inline constexpr const char* kDatabaseUrl = "sqlite:lumiscribe.db";
// The maker's web service: model downloads and the privacy page.
inline constexpr const char* kMakerOrigin = "https://lumiscribe.app";

// connect-src: our own origin (which also carries the byte channel), the IPC scheme and its
// local fallback origin, and the maker's service. Crash reports stay on the device, so no
// reporting origin is allowed.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self' blob:; "
    "img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
    "connect-src 'self' ipc: http://ipc.localhost https://lumiscribe.app";

}  // namespace lumiscribe::app
