#include "zantest/tempdir.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <filesystem>
#include <fstream>

namespace zantest {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string& tag) {
    std::string tmpl = (fs::temp_directory_path() / (tag + "-XXXXXX")).string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    m_path = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::error_code ec;
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

bool ReadFile(const std::string& path, std::string& bytes) {
    // Whole blocks, not a character at a time: the sanitizer builds compile
    // test code unoptimised, where a stream iterator takes seconds a file.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bytes.clear();
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) bytes.reserve(static_cast<size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

std::string ReadFile(const std::string& path) {
    std::string bytes;
    ReadFile(path, bytes);
    return bytes;
}

std::vector<std::pair<std::string, std::string>> OddFiles(const TempDir& dir) {
    const std::string fifo = dir / "fifo";
    struct stat st {};
    if (lstat(fifo.c_str(), &st) != 0) {
        mkfifo(fifo.c_str(), 0600);
        symlink(fifo.c_str(), (dir / "fifo-link").c_str());
        symlink("/dev/zero", (dir / "zero-link").c_str());
        mkdir((dir / "folder").c_str(), 0700);
    }
    return {{"FIFO", fifo},
            {"link to a FIFO", dir / "fifo-link"},
            {"link to /dev/zero", dir / "zero-link"},
            {"folder", dir / "folder"}};
}

bool ReturnsWithinASecond(const TempDir& dir, const std::function<void()>& read) {
    return ReturnsWithin(dir, std::chrono::seconds(1), read);
}

bool ReturnsWithin(const TempDir& dir, std::chrono::milliseconds limit,
                   const std::function<void()>& read) {
    auto done = std::async(std::launch::async, read);
    if (done.wait_for(limit) == std::future_status::ready) return true;
    for (int tries = 0; tries < 50; ++tries) {
        const int w = open((dir / "fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (w >= 0) close(w);
        if (done.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready)
            return false;
    }
    // Reading without end (a device): nothing can release it.
    fprintf(stderr, "a read of a file that is no regular file never returned\n");
    std::_Exit(1);
}

}  // namespace zantest
