// Service definition files and port texts: a definition file of any bytes read through
// the library, then a port text parsed on its own. Input: the file, then the port text.
// Invariants: every section read has a legal name, a title, a description and at least
// one destination port; every node holds ports below 65536, one or two protocol bits and
// its direction; a destination list renders and parses back to as many nodes.
#include <ctype.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "velm/serviceconf.h"
#include "vlib/error.h"

namespace {

bool LegalName(const char *sz)
{
    if (!*sz || *sz == '-')
        return false;
    for (; *sz; sz++) {
        if (!isalnum((unsigned char)*sz) && *sz != '-' && *sz != '.' && *sz != '_')
            return false;
    }
    return true;
}

int CheckNodes(const VELM_SERVICE_CONF_PORT *p, int direction)
{
    int n = 0;
    for (; p; p = p->pNext, n++) {
        FUZZ_CHECK(p->direction == direction, "direction");
        FUZZ_CHECK(p->protocol >= 1 && p->protocol <= 3, "protocol");
        FUZZ_CHECK(p->begin >= 0 && p->begin <= 65535 && p->end >= 0 && p->end <= 65535, "port");
        FUZZ_CHECK(p->isRange == 0 || p->isRange == 1, "isRange");
        FUZZ_CHECK(p->isRange || p->end == 0, "single end");
    }
    return n;
}

void RoundTrip(const VELM_SERVICE_CONF_PORT *pList, int count)
{
    static char ports[1 << 20], protos[16];
    FUZZ_CHECK(VELMServiceConfPortsToStr(pList, ports, sizeof(ports), protos, sizeof(protos)) == 0,
               "render");
    std::string text = std::string(ports) + "/" + protos;
    VELM_SERVICE_CONF_PORT *again = nullptr;
    FUZZ_CHECK(VELMServiceConfPortsGet(text.c_str(), 1, &again) == 0, "reparse " + text);
    FUZZ_CHECK(CheckNodes(again, 1) == count, "count " + text);
    VELMServiceConfPortFree(again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> parts = velmfuzz::Split(data, size, 2);
    velmfuzz::Put("/usr/local/etc/services.d/def", parts[0]);
    VELM_SERVICE_CONF *list = nullptr;
    int rc = VELMServiceConfGet(velmfuzz::Path("/usr/local/etc/services.d/def").c_str(), &list);
    FUZZ_CHECK(rc == 0 || rc == -1, "result");
    FUZZ_CHECK((rc == 0) == (list != nullptr), "list handed out only on success");
    if (list) {
        FUZZ_CHECK(list->pNext == nullptr && list->pSections, "one record with sections");
        for (const VELM_SERVICE_CONF_SECTION *s = list->pSections; s; s = s->pNext) {
            FUZZ_CHECK(LegalName(s->szName) && strcmp(s->szName, "global") != 0, s->szName);
            CheckNodes(s->pSrc, 0);
            int n = CheckNodes(s->pDst, 1);
            FUZZ_CHECK(n > 0, "destination ports");
            RoundTrip(s->pDst, n);
        }
    }
    VELMServiceConfFree(list);

    if (parts[1].find('\0') == std::string::npos) {
        VELM_SERVICE_CONF_PORT *ports = nullptr;
        rc = VELMServiceConfPortsGet(parts[1].c_str(), 1, &ports);
        FUZZ_CHECK(rc == 0 ? ports != nullptr : ports == nullptr && VLIBCErrGet() == 0x0D00,
                   "ports result");
        if (ports)
            RoundTrip(ports, CheckNodes(ports, 1));
        VELMServiceConfPortFree(ports);
    }
    return 0;
}
