#include "zantest/require.h"

#include <cstdlib>
#include <cstring>

namespace zantest {

bool InCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr &&
           (strcasecmp(ci, "true") == 0 || strcmp(ci, "1") == 0 || strcasecmp(ci, "yes") == 0);
}

bool HaveDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

}  // namespace zantest
