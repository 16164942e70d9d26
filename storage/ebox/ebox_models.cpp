// The enclosure models and the small helpers every expansion-unit operation shares.
#include <stdio.h>
#include <string.h>

#include <new>
#include <string>

#include "ebox_int.hpp"
#include "vlib/root.h"

namespace {

// Shorter codes come before the codes they begin, so that the prefix rule of the name
// look-up meets the exact name first.
const velm::EBoxModel kModels[] = {
    {"ZT6", "Velmaris-ZT6", velm::kEBox3xxx, 4, 1, false},
    {"ZT607", "Velmaris-ZT607", velm::kEBox3xxx, 4, 1, false},
    {"ZT609", "Velmaris-ZT609", velm::kEBox9705, 4, 3, false},
    {"ZM7", "Velmaris-ZM7", velm::kEBox3xxx, 5, 1, false},
    {"ZM703", "Velmaris-ZM703", velm::kEBox3xxx, 5, 1, false},
    {"ZM705", "Velmaris-ZM705", velm::kEBox3xxx, 5, 2, false},
    {"ZM309", "Velmaris-ZM309", velm::kEBox3xxx, 2, 1, false},
    {"ZT2805", "Velmaris-ZT2805", velm::kEBox3xxx, 3, 4, true},
    {"ZT2805xq", "Velmaris-ZT2805xq", velm::kEBox3xxx, 3, 4, true},
    {"ZM2805", "Velmaris-ZM2805", velm::kEBox3xxx, 3, 4, true},
    {"ZT2808", "Velmaris-ZT2808", velm::kEBox9705, 3, 4, true},
    {"ZT2808xq", "Velmaris-ZT2808xq", velm::kEBox9705, 3, 4, true},
};

}  // namespace

// An exact match, unlike the look-up by name: "ZM70" finds nothing here.
const velm::EBoxModel *velm::EBoxModelByCode(const char *szCode)
{
    if (!szCode)
        return nullptr;
    for (const EBoxModel &m : kModels) {
        if (strcmp(m.code, szCode) == 0)
            return &m;
    }
    return nullptr;
}

// Compares only as many characters as szName has, so a name cut short still finds a model: one
// ending in "ZM70" fails on the ZM7 row, which is shorter, and takes ZM703.
const velm::EBoxModel *velm::EBoxModelByName(const char *szName)
{
    if (!szName)
        return nullptr;
    size_t len = strlen(szName);
    for (const EBoxModel &m : kModels) {
        if (strncmp(m.name, szName, len) == 0)
            return &m;
    }
    return nullptr;
}

bool velm::EBoxNodePath(const char *szHostPath, const char *szNode, char *out)
{
    int len = snprintf(out, EBOX_PATH_MAX, "%s%s", szHostPath, szNode);
    // snprintf returns the length without the terminator, so a length equal to EBOX_PATH_MAX has
    // already been cut. The output is emptied so that no shortened path is left in it.
    if (len < 0 || len >= EBOX_PATH_MAX) {
        out[0] = '\0';
        return false;
    }
    return true;
}

// The allocation failure is caught here and recorded, so callers only see false; buf is then
// unchanged.
bool velm::EBoxHostFile(const char *szPath, char *buf, size_t cb)
{
    try {
        std::string file = vlib::HostPath(szPath);
        // A size equal to cb would leave no room for the terminator, which the copy below
        // includes.
        if (file.size() >= cb)
            return false;
        memcpy(buf, file.c_str(), file.size() + 1);
        return true;
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return false;
    }
}

// The handle must not be null; the callers here test it first.
int velm::EBoxErrorState(EBOX_HANDLE *pHandle)
{
    if (!pHandle->ErrorProcessGet)
        return 0;
    int inError = 0;
    if (!pHandle->ErrorProcessGet(pHandle, &inError))
        return -1;
    return inError ? 1 : 0;
}

// Counts one chip, not the enclosure: a ZT2805 gives 3 for each of its chips. A null name from
// UniqueGet ends as -1 through the look-up.
int velm::EBoxModelDisks(EBOX_HANDLE *pHandle)
{
    if (!pHandle || !pHandle->UniqueGet)
        return -1;
    const EBoxModel *model = EBoxModelByName(pHandle->UniqueGet(pHandle));
    return model ? model->disksPerChip : -1;
}

// Callers compare the result with kEBoxGo and otherwise return it as their own, so neither
// failValue nor inErrorValue may equal kEBoxGo.
int velm::EBoxEnter(EBOX_HANDLE *pHandle, int failValue, int inErrorValue, int nullCode,
                    int queryCode)
{
    if (!pHandle) {
        if (nullCode)
            VLIB_ERR(nullCode);
        return failValue;
    }
    int state = EBoxErrorState(pHandle);
    // The failed query comes before the in-error case: state -1 gives failValue, state 1 gives
    // inErrorValue without recording a code.
    if (state < 0) {
        if (queryCode)
            VLIB_ERR(queryCode);
        return failValue;
    }
    return state > 0 ? inErrorValue : kEBoxGo;
}
