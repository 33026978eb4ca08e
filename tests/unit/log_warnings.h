// The warnings the logger's setup writes for a filter value it ignores, as
// the filter tests and the installed-logger tests expect them.
#pragma once

#include <string>

inline std::string bad_level_warning(const std::string& ignored) {
    return "warning: invalid logging spec '" + ignored + "', ignoring it\n";
}
inline std::string too_many_slashes_warning(const std::string& value) {
    return "warning: invalid logging spec '" + value + "', ignoring it (too many '/'s)\n";
}
