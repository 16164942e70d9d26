// Web virtual-host files: the http and the https file of any bytes read through the
// library, and their "Listen" ports. Input: the http file, then the https file.
// Invariants: the count equals the hosts handed out, http hosts first; every host has a
// server name not starting with '*' and a folder without '/'; a port never exceeds 65536;
// at most n Listen ports are stored.
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "velm/portconflict.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> parts = velmfuzz::Split(data, size, 2);
    velmfuzz::Put(VELM_VHOST_HTTP_FILE, parts[0]);
    velmfuzz::Put(VELM_VHOST_HTTPS_FILE, parts[1]);
    VELM_VHOST_INFO *list = nullptr;
    int n = VELMVHostInfoGet(&list);
    FUZZ_CHECK(n >= -1, "result");
    FUZZ_CHECK(n != -1 || list == nullptr, "nothing handed out on failure");
    int count = 0, kind = 0;
    for (const VELM_VHOST_INFO *p = list; p; p = p->pNext, count++) {
        FUZZ_CHECK(p->kind >= kind && p->kind <= 1, "http first");
        kind = p->kind;
        FUZZ_CHECK(p->port >= 0 && p->port <= 65536, "port");
        FUZZ_CHECK(p->szServerName[0] && p->szServerName[0] != '*', "server name");
        FUZZ_CHECK(p->szDocFolder[0] && !strchr(p->szDocFolder, '/'), "folder");
    }
    FUZZ_CHECK(n == -1 || count == n, "count");
    VELMVHostInfoListFree(list);
    int ports[4];
    int got = VELMVHostPortGet(velmfuzz::Path(VELM_VHOST_HTTP_FILE).c_str(), ports, 4);
    FUZZ_CHECK(got >= -1 && got <= 4, "listen count");
    for (int i = 0; i < got; i++)
        FUZZ_CHECK(ports[i] >= 0 && ports[i] <= 65536, "listen port");
    return 0;
}
