#pragma once

// Addresses and facts that a build may set; the defaults are this build's.
#ifndef SELVANEAMP_WEB_HOST
#define SELVANEAMP_WEB_HOST "vashmoor.example"
#endif
#ifndef SELVANEAMP_CODE_HOST
#define SELVANEAMP_CODE_HOST "github.com"
#endif
#ifndef SELVANEAMP_CODE_API_BASE
#define SELVANEAMP_CODE_API_BASE "https://api.github.com"
#endif
#ifndef SELVANEAMP_BUILD_COMMIT
#define SELVANEAMP_BUILD_COMMIT ""
#endif
#ifndef SELVANEAMP_BUILD_RUNNER
#define SELVANEAMP_BUILD_RUNNER "local"
#endif

namespace selvaneamp::build
{
// The maker's site: "https://" and a bare host, also the update endpoint.
inline constexpr const char* makerSite = "https://" SELVANEAMP_WEB_HOST;
// The public code host: its web host, its web base and its API base.
inline constexpr const char* codeHost = SELVANEAMP_CODE_HOST;
inline constexpr const char* codeWebBase = "https://" SELVANEAMP_CODE_HOST;
inline constexpr const char* codeApiBase = SELVANEAMP_CODE_API_BASE;
inline constexpr const char* commit = SELVANEAMP_BUILD_COMMIT;
inline constexpr const char* runner = SELVANEAMP_BUILD_RUNNER;
inline constexpr long long buildTime = 20261201153617LL; // yyyymmddhhmmss
inline constexpr const char* donationLabel = "Support Vashmoor";
inline constexpr const char* donationLink = "https://" SELVANEAMP_WEB_HOST "/support";
} // namespace selvaneamp::build
