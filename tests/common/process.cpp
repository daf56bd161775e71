#include "zantest/process.h"

#include <dirent.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

#include "zantest/waitfor.h"

namespace zantest {

namespace {

// Whether every thread of pid is stopped (state T, or t under a tracer).
bool AllThreadsStopped(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return false;
    bool all = true, any = false;
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream f(tasks + "/" + e->d_name + "/stat");
        const std::string stat((std::istreambuf_iterator<char>(f)), {});
        // The state follows the command name, which may hold blanks and ')'.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size()) continue;  // thread ended
        any = true;
        const char state = stat[close + 2];
        if (state != 'T' && state != 't') all = false;
    }
    closedir(dir);
    return any && all;
}

}  // namespace

bool HoldProcess(pid_t pid) {
    if (pid <= 0 || kill(pid, SIGSTOP) != 0) return false;
    return WaitFor([pid] { return AllThreadsStopped(pid); }, std::chrono::seconds(10));
}

}  // namespace zantest
