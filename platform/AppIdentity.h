#pragma once
// Who the application is, in one place: the reverse-DNS identifier names the data
// and cache folders, the bridge socket's folder, the clipboard type and queue labels.

#include <string_view>

namespace tavlo::AppIdentity {

inline constexpr std::string_view bundleIdentifier = "app.tavlo.Tavlo";

}  // namespace tavlo::AppIdentity
