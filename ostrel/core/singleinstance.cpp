/*
 * Finds a folder that belongs to the current user and that no group or other user can write to,
 * then holds a non-blocking exclusive flock on name.lock inside it. LockFolder tries the runtime
 * folder first, then a Fleetdesk folder under the cache folder, and Acquire builds its lock path
 * from that result.
 */
#include "singleinstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "tool.h"

namespace {

// A folder only this user can write to, so nobody else can plant or hold
// the lock file.
bool IsPrivateFolder(const std::string& path) {
    // lstat judges a symbolic link as a link, so a link to someone else's folder fails the S_ISDIR
    // test.
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 0022) == 0;
}

}  // namespace

std::string CSingleInstance::LockFolder() {
    const std::string runtime = GetXdgFolder("XDG_RUNTIME_DIR", nullptr);
    if (!runtime.empty() && IsPrivateFolder(runtime)) return runtime;

    const std::string cache = GetXdgFolder("XDG_CACHE_HOME", "/.cache");
    if (cache.empty()) return {};
    (void)mkdir(cache.c_str(), 0700);
    const std::string folder = cache + "/Fleetdesk";
    (void)mkdir(folder.c_str(), 0700);
    return IsPrivateFolder(folder) ? folder : std::string();
}

CSingleInstance::Result CSingleInstance::Acquire(const std::string& name) {
    // A name with a slash would put the lock file in a different folder, so it is refused.
    if (name.empty() || name.find('/') != std::string::npos) return FAILED;
    const std::string folder = LockFolder();
    if (folder.empty()) return FAILED;
    const std::string path = folder + "/" + name + ".lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return FAILED;
    // LOCK_NB makes a lock that is already held fail at once with EWOULDBLOCK, which is reported
    // as ALREADY_RUNNING; any other error gives FAILED.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        close(fd);
        return err == EWOULDBLOCK ? ALREADY_RUNNING : FAILED;
    }
    return ACQUIRED;  // fd stays open on purpose: it is the lock
}
