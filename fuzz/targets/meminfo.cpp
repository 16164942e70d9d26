// The kernel's memory figures (/proc/meminfo), read through the text the reader gets.
// Invariants: the reader answers 0 or -1 and writes no more than the four figures.
#include <string.h>

#include <string>

#include "fuzz_support.hpp"
#include "vlib/sysinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    velmfuzz::Put("/proc/meminfo", std::string_view(reinterpret_cast<const char *>(data), size));
    uint32_t mem[VELM_MEM_FIGURES + 1];
    memset(mem, 0xA5, sizeof(mem));
    int rc = VELMSystemMemInfoGet(mem);
    FUZZ_CHECK(rc == 0 || rc == -1, "result " + std::to_string(rc));
    FUZZ_CHECK(mem[VELM_MEM_FIGURES] == 0xA5A5A5A5u, "wrote past the four figures");
    return 0;
}
