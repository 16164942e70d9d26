// The port-forward rule file and the port-range sets: a rule file of any bytes checked
// against a candidate port text, and the candidate imported into a range set. Input: the
// rule file, then the candidate ports.
// Invariants: the check answers -1, 0 or 1; a conflict pushes nodes that lie inside the
// candidate ports, no conflict pushes none; an imported set keeps its order invariant.
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "velm/portconflict.h"

namespace {

void CheckSet(const VLIB_PORT_RANGE *s)
{
    int count = 0;
    const VELM_SERVICE_CONF_PORT *prev = nullptr;
    for (const VELM_SERVICE_CONF_PORT *n = s->pList; n; n = n->pNext, count++) {
        FUZZ_CHECK(n->begin <= n->end && n->begin >= 0 && n->end <= 65535, "node ends");
        FUZZ_CHECK(n->isRange == (n->begin != n->end), "isRange");
        FUZZ_CHECK(!prev || n->begin > prev->end + 1, "sorted and apart");
        prev = n;
    }
    FUZZ_CHECK(count == s->count, "count");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> parts = velmfuzz::Split(data, size, 2);
    std::string ports = parts[1].substr(0, parts[1].find_first_of(std::string("\0\n", 2)));
    velmfuzz::Put(VELM_PORTFWD_RULE_FILE, parts[0]);
    VELM_SERVICE_CONF_PORT *conflicts = nullptr;
    int rc = VELMServiceIsPortConflict("mine", ports.c_str(), "tcp", 0x2, &conflicts);
    FUZZ_CHECK(rc >= -1 && rc <= 1, "result");
    FUZZ_CHECK(rc != 0 || conflicts == nullptr, "no conflict, no nodes");
    FUZZ_CHECK(rc != 1 || conflicts != nullptr, "a conflict has nodes");
    VLIB_PORT_RANGE *wanted = VLIBPortRangeCreate();
    FUZZ_CHECK(wanted, "create");
    if (VLIBPortRangeImport(wanted, ports.c_str()) == 0) {
        CheckSet(wanted);
        for (const VELM_SERVICE_CONF_PORT *c = conflicts; rc == 1 && c; c = c->pNext) {
            int end = c->isRange ? c->end : c->begin;
            bool inside = false;
            for (const VELM_SERVICE_CONF_PORT *w = wanted->pList; w; w = w->pNext)
                inside |= w->begin <= c->begin && end <= w->end;
            FUZZ_CHECK(inside, "a conflict node lies inside the candidates");
        }
    }
    VLIBPortRangeFree(wanted);
    VELMServiceConfPortFree(conflicts);
    return 0;
}
