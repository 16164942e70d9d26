// System roots of a benchmark program: temporary folders under $TMPDIR that stand for the
// appliance's root (scripts/bench.sh points $TMPDIR into the build folder), made as the
// program asks for them, one per size for the growth benchmarks, and removed at its end.
#ifndef VELM_BENCH_SYSTEM_ROOTS_HPP
#define VELM_BENCH_SYSTEM_ROOTS_HPP

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "vlib/root.h"

namespace benchroot {

inline std::vector<std::string> &Made()
{
    static std::vector<std::string> roots;
    return roots;
}

/* A fresh root folder whose name starts with prefix. */
inline std::string Fresh(const char *prefix)
{
    std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!mkdtemp(tmpl.data()))
        abort();
    Made().push_back(tmpl);
    return tmpl;
}

/* Writes a file of mode 0644 with its folders. */
inline void Write(const std::string &path, const std::string &text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
    chmod(path.c_str(), 0644);
}

/* Sets the root that make() returns for size, called on the first use of that size; each
 * caller (each make's type) keeps its own sizes. */
template <typename Make>
void Use(long size, Make make)
{
    static std::map<long, std::string> bySize;
    std::string &root = bySize[size];
    if (root.empty())
        root = make();
    VLIBCRootSet(root.c_str());
}

/* Puts the machine's root back and removes every root made. */
inline void RemoveAll()
{
    VLIBCRootSet("");
    for (const std::string &root : Made())
        std::filesystem::remove_all(root);
}

}  // namespace benchroot

#endif
