// The PPPoE settings: pppoe.conf and the PAP secrets file. Input: pppoe.conf, then
// pap-secrets. Invariants: 0 / -1; every field ends inside its size; a login read back never
// holds the escape of '#'; settings that were read and are written again read back the same.
#include <string.h>

#include <string>

#include "fuzz_support.hpp"
#include "velm/servicectl.h"

namespace {

bool Terminated(const VELM_PPPOE_CONF &c)
{
    return memchr(c.szInterface, 0, sizeof(c.szInterface)) && memchr(c.szUser, 0, sizeof(c.szUser)) &&
           memchr(c.szPassword, 0, sizeof(c.szPassword));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> parts = velmfuzz::Split(data, size, 2);
    velmfuzz::Put(VELM_PPPOE_CONF_PATH, parts[0]);
    velmfuzz::Put(VELM_PAP_SECRETS_PATH, parts[1]);
    VELM_PPPOE_CONF first;
    int rc = VELMServicePPPoEConfGet(&first);
    FUZZ_CHECK(rc == 0 || rc == -1, "result " + std::to_string(rc));
    FUZZ_CHECK(Terminated(first), "field not terminated");
    if (rc != 0 || !first.szUser[0] || !first.szPassword[0])
        return 0;
    FUZZ_CHECK(!strstr(first.szUser, "\\#"), std::string("escape left in ") + first.szUser);
    if (VELMServicePPPoEConfSet(&first) != 0)
        return 0;
    VELM_PPPOE_CONF again;
    FUZZ_CHECK(VELMServicePPPoEConfGet(&again) == 0, "written settings do not read back");
    FUZZ_CHECK(strcmp(first.szInterface, again.szInterface) == 0 &&
                   strcmp(first.szUser, again.szUser) == 0 &&
                   strcmp(first.szPassword, again.szPassword) == 0,
               "settings changed on the way");
    return 0;
}
