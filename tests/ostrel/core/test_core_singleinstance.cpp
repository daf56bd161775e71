// One running copy per user, checked with real processes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ostreltest.h"
#include "singleinstance.h"

using namespace ostreltest;

namespace {

// Result of Acquire in a fresh child process.
int AcquireInChild(const char* name) {
    // The child exits with Acquire's result as its exit code, and the lock it took goes with it.
    // The parent reports -1 if the child did not exit normally.
    const pid_t pid = fork();
    if (pid == 0) _exit(CSingleInstance::Acquire(name));
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SingleInstance, SecondCopyFindsTheFirstAndTheLockDiesWithItsHolder) {
    TempDir runtime;
    // Mode 0700 makes this a private runtime folder, which LockFolder accepts, unlike the 0777
    // folder in the next test.
    chmod(runtime.Path().c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    EXPECT_EQ(CSingleInstance::LockFolder(), runtime.Path());
    // The lock of a child that has ended is free again.
    EXPECT_EQ(AcquireInChild("FD_TOOL"), CSingleInstance::ACQUIRED);
    EXPECT_EQ(AcquireInChild("FD_TOOL"), CSingleInstance::ACQUIRED);
    // Now the test process itself holds the lock, so a child sees ALREADY_RUNNING, while a
    // different name is an independent lock.
    ASSERT_EQ(CSingleInstance::Acquire("FD_TOOL"), CSingleInstance::ACQUIRED);
    EXPECT_EQ(AcquireInChild("FD_TOOL"), CSingleInstance::ALREADY_RUNNING);
    EXPECT_EQ(AcquireInChild("OTHER"), CSingleInstance::ACQUIRED);
    struct stat st {};
    ASSERT_EQ(stat((runtime / "FD_TOOL.lock").c_str(), &st), 0);
    // The lock file must carry no group or other permission bits.
    EXPECT_EQ(st.st_mode & 0077, 0u);
    // A name that climbs out of the folder with "../" is refused.
    EXPECT_EQ(CSingleInstance::Acquire("../escape"), CSingleInstance::FAILED);
}

TEST(SingleInstance, SharedRuntimeFolderIsNotTrusted) {
    TempDir shared, home;
    // A world-writable runtime folder is rejected. With XDG_CACHE_HOME unset, the lock folder
    // falls back to a folder under HOME/.cache, which must be created without group or other
    // permission bits.
    chmod(shared.Path().c_str(), 0777);
    setenv("XDG_RUNTIME_DIR", shared.Path().c_str(), 1);
    unsetenv("XDG_CACHE_HOME");
    setenv("HOME", home.Path().c_str(), 1);
    EXPECT_EQ(CSingleInstance::LockFolder(), home.Path() + "/.cache/Fleetdesk");
    struct stat st {};
    ASSERT_EQ(stat((home.Path() + "/.cache/Fleetdesk").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

}  // namespace
