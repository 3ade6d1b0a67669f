#pragma once

namespace vexlor {

// The names of the build target, as app_info reports them and release descriptions key downloads.
#if defined(_WIN32)
inline constexpr const char* target_os = "windows";
#elif defined(__APPLE__)
inline constexpr const char* target_os = "macos";
#else
inline constexpr const char* target_os = "linux";
#endif
#if defined(__x86_64__) || defined(_M_X64)
inline constexpr const char* target_arch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
inline constexpr const char* target_arch = "aarch64";
#else
#error "unsupported processor architecture"
#endif

}  // namespace vexlor
