// Runs a libFuzzer entry point without libFuzzer: every seed file named on
// the command line (or found in a named folder), then blind mutations of the
// seeds until --seconds=N have passed. Each input is a heap block of exactly
// its size, so the sanitizers see a read past its end. On a sanitizer's
// report the input that caused it is written to fuzz-crash-<pid> in the
// working folder.
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes* g_current = nullptr;

void SaveCurrentInput() {
    if (!g_current) return;
    const std::string path = "fuzz-crash-" + std::to_string(getpid());
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (!g_current->empty()) std::fwrite(g_current->data(), 1, g_current->size(), f);
        std::fclose(f);
        std::fprintf(stderr, "fuzz driver: the input is in %s (%zu bytes)\n", path.c_str(),
                     g_current->size());
    }
}

void Run(const Bytes& input) {
    g_current = &input;
    // A block of exactly the input's size: no slack after it.
    std::unique_ptr<uint8_t[]> block(new uint8_t[input.empty() ? 1 : input.size()]);
    if (!input.empty()) std::memcpy(block.get(), input.data(), input.size());
    LLVMFuzzerTestOneInput(block.get(), input.size());
    g_current = nullptr;
}

bool ReadFile(const std::filesystem::path& path, Bytes& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

void Mutate(Bytes& b, std::mt19937& rng) {
    auto pick = [&](size_t n) { return n ? static_cast<size_t>(rng() % n) : 0; };
    static const uint8_t kEdges[] = {0x00, 0x01, 0x7f, 0x80, 0xfe, 0xff};
    const int steps = 1 + static_cast<int>(pick(4));
    for (int i = 0; i < steps; ++i) {
        switch (pick(b.empty() ? 2 : 7)) {
            case 0:  // insert a byte
                b.insert(b.begin() + static_cast<std::ptrdiff_t>(pick(b.size() + 1)),
                         static_cast<uint8_t>(rng()));
                break;
            case 1:  // append a copy of a stretch (or a few bytes)
                if (b.empty()) {
                    b.push_back(static_cast<uint8_t>(rng()));
                } else {
                    const size_t at = pick(b.size());
                    const size_t len = 1 + pick(std::min<size_t>(b.size() - at, 64));
                    Bytes chunk(b.begin() + static_cast<std::ptrdiff_t>(at),
                                b.begin() + static_cast<std::ptrdiff_t>(at + len));
                    b.insert(b.begin() + static_cast<std::ptrdiff_t>(pick(b.size() + 1)),
                             chunk.begin(), chunk.end());
                }
                break;
            case 2:  // flip a bit
                b[pick(b.size())] ^= static_cast<uint8_t>(1u << pick(8));
                break;
            case 3:  // any byte
                b[pick(b.size())] = static_cast<uint8_t>(rng());
                break;
            case 4:  // an edge value, often a length or count field
                b[pick(b.size())] = kEdges[pick(sizeof kEdges)];
                break;
            case 5:  // drop a byte
                b.erase(b.begin() + static_cast<std::ptrdiff_t>(pick(b.size())));
                break;
            default:  // cut the end off
                b.resize(pick(b.size()));
                break;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 0;
    std::vector<Bytes> seeds;
    __sanitizer_set_death_callback(SaveCurrentInput);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--seconds=", 0) == 0) {
            seconds = std::stod(arg.substr(10));
            continue;
        }
        std::error_code ec;
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(arg, ec)) {
            for (const auto& e : std::filesystem::directory_iterator(arg, ec))
                if (e.is_regular_file()) files.push_back(e.path());
            std::sort(files.begin(), files.end());
        } else {
            files.push_back(arg);
        }
        for (const auto& f : files) {
            Bytes b;
            if (!ReadFile(f, b)) {
                std::fprintf(stderr, "fuzz driver: cannot read %s\n", f.c_str());
                return 2;
            }
            seeds.push_back(std::move(b));
        }
    }
    if (seeds.empty()) {
        std::fprintf(stderr, "usage: %s [--seconds=N] seed-file-or-folder...\n", argv[0]);
        return 2;
    }
    for (const Bytes& s : seeds) Run(s);
    std::fprintf(stderr, "fuzz driver: %zu seeds ran\n", seeds.size());

    // The same mutations on every run, so a failure repeats.
    std::mt19937 rng(20261215);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    unsigned long runs = 0;
    Bytes input;
    while (std::chrono::steady_clock::now() < end) {
        // Mostly a fresh seed, sometimes a further step from the last input.
        if (input.empty() || input.size() > 65536 || rng() % 4 != 0)
            input = seeds[rng() % seeds.size()];
        Mutate(input, rng);
        Run(input);
        ++runs;
    }
    std::fprintf(stderr, "fuzz driver: %lu mutated inputs ran\n", runs);
    return 0;
}
