/*
 * Finds the model by its stored unique code and names it only when it belongs to the 3xxx family.
 */
#include "ebox_int.hpp"

const char *VELMEBox3xxxUniqueGet(EBOX_HANDLE *pHandle)
{
    if (!pHandle) {
        return "Unknown";
    }
    char code[EBOX_ID_MAX];
    if (!VELMEBoxInfoKeyGet("Unique", pHandle->szInfoPath, code, sizeof(code))) {
        return "Unknown";
    }
    const velm::EBoxModel *model = velm::EBoxModelByCode(code);
    // The name comes from the model entry, not from the local buffer.
    return model && model->family == velm::kEBox3xxx ? model->name : "Unknown";
}
