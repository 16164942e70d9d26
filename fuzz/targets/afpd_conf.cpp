// The transports of the AFP configuration's first line. Input: afpd.conf.
// Invariants: -1 or a mask of the two transport bits; a bit only for its exact token.
#include <string>

#include "fuzz_support.hpp"
#include "velm/afp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string conf(reinterpret_cast<const char *>(data), size);
    velmfuzz::Box().Mkdir("/tmp/lock");
    velmfuzz::Put("/usr/velm/etc/afpd.conf", conf);
    int rc = VELMAFPUtilQueryNetwork();
    FUZZ_CHECK(rc >= -1 && rc <= 3, "result " + std::to_string(rc));
    std::string first = conf.substr(0, conf.find('\n'));
    if (rc > 0 && (rc & VELM_AFP_NET_TCP))
        FUZZ_CHECK(first.find("-tcp") != std::string::npos, "tcp without its token");
    if (rc > 0 && (rc & VELM_AFP_NET_DDP))
        FUZZ_CHECK(first.find("-ddp") != std::string::npos, "ddp without its token");
    return 0;
}
