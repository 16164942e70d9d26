#include "fuzz_support.hpp"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/clock.h"
#include "vlib/log.h"

namespace velmfuzz {

namespace {

void DropLine(int, const char *, void *) {}

}  // namespace

const std::string_view kPartSeparator = "\n--8<--\n";

velmtest::Sandbox &Box()
{
    // Made once: a fresh root per input would cost more than the reader under test.
    static velmtest::Sandbox *box = [] {
        // Rewrites sync every file: on a memory file system that costs nothing.
        struct stat st;
        if (!getenv("TMPDIR") && stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) &&
            access("/dev/shm", W_OK) == 0)
            setenv("TMPDIR", "/dev/shm", 1);
        auto *b = new velmtest::Sandbox();
        VLIBCLogCaptureSet(DropLine, nullptr);
        // Pauses move a virtual clock instead of sleeping.
        PLATClockVirtual(1000000000);
        atexit([] { delete box; });
        return b;
    }();
    return *box;
}

std::vector<std::string> Split(const uint8_t *data, size_t size, size_t n)
{
    std::string_view in(reinterpret_cast<const char *>(data), size);
    std::vector<std::string> parts;
    while (parts.size() + 1 < n) {
        size_t at = in.find(kPartSeparator);
        if (at == std::string_view::npos)
            break;
        parts.emplace_back(in.substr(0, at));
        in.remove_prefix(at + kPartSeparator.size());
    }
    parts.emplace_back(in);
    parts.resize(n);
    return parts;
}

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

void Put(const std::string &abs, std::string_view bytes)
{
    std::string path = Path(abs);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
    if (!out.flush()) {
        fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
        abort();
    }
}

std::string Path(const std::string &abs)
{
    return Box().Path(abs);
}

void Fail(const char *file, int line, const char *cond, const std::string &detail)
{
    fprintf(stderr, "%s:%d: invariant broken: %s\n%s\n", file, line, cond, detail.c_str());
    abort();
}

}  // namespace velmfuzz

// Runs open many files: no fill of fresh blocks and a smaller quarantine keep them fast;
// leaks are still reported. ASAN_OPTIONS given at run time add to these.
extern "C" const char *__asan_default_options()
{
    return "max_malloc_fill_size=0:quarantine_size_mb=16:detect_leaks=1";
}
