// A private temporary folder removed with everything in it, and whole-file
// reads and writes for fixtures.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace zantest {

class TempDir {
public:
    // A new folder (mode 0700) under the system's temporary folder; the
    // test aborts when none can be made.
    explicit TempDir(const std::string& tag = "zantest");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Writes bytes exactly, making missing parent folders; false on failure.
bool WriteFile(const std::string& path, const std::string& bytes);

// The whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// The whole file into bytes; false when it cannot be opened (tells a
// missing file from an empty one).
bool ReadFile(const std::string& path, std::string& bytes);

// Paths in dir that name no regular file, as a user or a hostile file may
// give them: a FIFO no one writes to, a link to it, a link to /dev/zero and
// a folder. Made on first use; each entry is (what, path).
std::vector<std::pair<std::string, std::string>> OddFiles(const TempDir& dir);

// Runs read on a thread of its own and gives whether it returned within a
// second. When it did not, a writer opens and closes dir's FIFO so a read
// stuck on it ends, and the test can go on to fail.
bool ReturnsWithinASecond(const TempDir& dir, const std::function<void()>& read);
// The same with another limit, for work that talks to a server first.
bool ReturnsWithin(const TempDir& dir, std::chrono::milliseconds limit,
                   const std::function<void()>& read);

}  // namespace zantest
