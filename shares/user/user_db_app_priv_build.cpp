// The app-privilege file: each user's privilege items as a packed, byte-sorted list.
#include "user_int.hpp"
#include "vlib/log.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"
#include "vlib/strutil.h"

/* The decoded items after the user name of one line, sorted; null when memory runs out. */
static PVLIB_SZLIST PrivilegeList(const std::string &line, size_t firstColon)
{
    PVLIB_SZLIST pList = VLIBCSzListAlloc(512);
    if (!pList)
        return nullptr;
    size_t start = firstColon + 1;
    for (;;) {
        size_t end = line.find(':', start);
        std::string field = line.substr(start, end == std::string::npos ? end : end - start);
        std::string decoded(field.size() + 1, '\0');
        int len = VLIBCStrDecodeColon(field.c_str(), decoded.data(), decoded.size());
        if (len < 0 || VLIBCSzListPush(&pList, decoded.c_str()) < 0) {
            VLIBCSzListFree(pList);
            return nullptr;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    VLIBCSzListSort(pList, VLIB_SZLIST_SORT_BYTE);
    return pList;
}

int UserDBAppPrivBuild(PVELMUSERDB pDb)
{
    VLIB_CHECK_ARG(nullptr != pDb && nullptr != pDb->pAppPriv, -1);
    return velm::NoThrow([&] {
        vlib::FilePtr fp(fopen(vlib::rooted("/etc/velmappprivilege.conf").c_str(), "re"));
        if (!fp) {
            VLIB_ERR(VLIB_ERR_OPEN);
            return -1;
        }
        std::string line;
        while (vlib::ReadLine(fp.get(), line)) {
            if (line[0] == '#')
                continue;
            if (line.back() == '\n')
                line.pop_back();
            size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            PVLIB_SZLIST pList = PrivilegeList(line, colon);
            if (!pList) {
                VLOG_ERR("reallocf failed.");
                continue;
            }
            /* One user's failed store leaves the others' lists in place. */
            VLIBCListDBSetEx(pDb->pAppPriv, line.substr(0, colon).c_str(), pList, 0);
            VLIBCSzListFree(pList);
        }
        /* A file read only in part would stand as every user's privileges. */
        if (ferror(fp.get())) {
            VLIB_ERR(VLIB_ERR_READ);
            return -1;
        }
        return 0;
    });
}
