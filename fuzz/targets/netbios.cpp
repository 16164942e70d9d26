// The NetBIOS name service's answer: the output of nmblookup (a fake printing the input)
// read for the addresses of a host. Input: the tool's output.
// Invariants: every address is one word taken from a line that names the host followed
// by "<".
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "net/net_int.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        velmfuzz::Box().LinkTool("/bin/cat", "cat");
        velmfuzz::Box().Script("/usr/velm/bin/nmblookup",
                               "exec " + velmfuzz::Path("/bin/cat") + " " + velmfuzz::Path("/fuzz/nmb.out") + "\n");
        ready = true;
    }
    std::string output((const char *)data, size);
    velmfuzz::Put("/fuzz/nmb.out", output);
    for (const std::string &addr : velm::NetBiosLookup("velmpeer")) {
        FUZZ_CHECK(!addr.empty() && addr.find_first_of(" \t\n") == std::string::npos, "address word");
        bool named = false;
        size_t pos = 0;
        while (!named && (pos = output.find(addr, pos)) != std::string::npos) {
            size_t lineEnd = output.find('\n', pos);
            std::string rest = output.substr(pos, lineEnd == std::string::npos ? std::string::npos : lineEnd - pos);
            named = rest.find("velmpeer<") != std::string::npos;
            ++pos;
        }
        FUZZ_CHECK(named, "address from a line without the host: " + addr);
    }
    return 0;
}
