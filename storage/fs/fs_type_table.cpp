/*
 * Translates between file system type codes, their names and the magic numbers of mounted file
 * systems. An unknown code gives null and an unknown name -1, while an unknown magic gives
 * FS_TYPE_OTHER.
 */
#include <string.h>

#include "fs_int.hpp"
#include "velm/fs.h"

namespace {

// The position in this table is the type code, so the order must stay; a new name also needs the
// bound 9 raised in both functions below.
constexpr char kNames[9][10] = {"reiserfs", "vfat",    "ext3",     "ext4", "ntfs",
                                "cifs",     "hfsplus", "iso9660", "udf"};

}  // namespace

const char *velm::FSTypeName(int code)
{
    return code >= 0 && code < 9 ? kNames[code] : nullptr;
}

int velm::FSTypeCodeByName(const char *szName)
{
    if (!szName)
        return -1;
    for (int code = 0; code < 9; ++code)
        if (strcmp(szName, kNames[code]) == 0)
            return code;
    return -1;
}

int velm::FSTypeCodeByMagic(unsigned long magic)
{
    // Several magics may share one type, so the magic cannot always be told back from the result.
    switch (magic) {
    case 0x25521814UL:
        return FS_TYPE_REISERFS;
    case 0x4D44UL:
        return FS_TYPE_VFAT;
    case 0xEF53UL:
    case 0x6969UL:
    case 0x01021994UL:
        return FS_TYPE_EXT3;
    case 0x5346544EUL:
    case 0x65735546UL:
        return FS_TYPE_NTFS;
    case 0xFF534D42UL:
        return FS_TYPE_CIFS;
    case 0x482BUL:
        return FS_TYPE_HFSPLUS;
    case 0x9660UL:
        return FS_TYPE_ISO9660;
    case 0x15013346UL:
        return FS_TYPE_UDF;
    default:
        return FS_TYPE_OTHER;
    }
}
