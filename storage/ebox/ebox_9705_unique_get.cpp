/*
 * Finds the model by its stored unique code; a code with no model, or one of another family, gives
 * "Unknown".
 */
#include "ebox_int.hpp"

const char *VELMEBox9705UniqueGet(EBOX_HANDLE *pHandle)
{
    if (!pHandle) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return "Unknown";
    }
    char code[EBOX_ID_MAX];
    if (!VELMEBoxInfoKeyGet("Unique", pHandle->szInfoPath, code, sizeof(code))) {
        VLIB_ERR(VLIB_ERR_CHILD);
        return "Unknown";
    }
    const velm::EBoxModel *model = velm::EBoxModelByCode(code);
    // The model is tested for null before its family is read.
    return model && model->family == velm::kEBox9705 ? model->name : "Unknown";
}
