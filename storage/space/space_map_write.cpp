// The space map document: spaces, their volume groups and arrays, and the volumes and
// iSCSI targets they carry, one element a line, indented with tabs.
#include <stdio.h>
#include <string.h>

#include <string>

#include <unicode/utf8.h>

#include "build_int.hpp"
#include "velm/disk.h"
#include "velm/partition.h"
#include "velm/smart.h"
#include "vlib/log.h"

namespace {

// A character XML 1.0 can carry at all (as itself or as a reference).
bool XmlChar(UChar32 c)
{
    // What stays out is the control characters below 0x20 other than tab, line feed and carriage
    // return, the surrogates 0xD800 to 0xDFFF, and 0xFFFE and 0xFFFF.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Attribute text as XML reads it back: the markup characters as entities, the white space
// a parser would fold into blanks as character references, and every byte that is no
// UTF-8 or names a character XML 1.0 cannot carry (a control byte of a disk's model or
// serial) as U+FFFD, so that the map's strict reader never refuses the file.
std::string Esc(const char *szText)
{
    std::string out;
    // A null text gives an empty attribute, so callers need not check.
    if (!szText)
        return out;
    // The ICU macro works with signed 32-bit indexes, hence the narrowed length.
    const int32_t len = (int32_t)strlen(szText);
    const uint8_t *s = (const uint8_t *)szText;
    for (int32_t i = 0; i < len;) {
        // U8_NEXT moves i past the whole character, so its first byte has to be remembered: a
        // three-byte character at 4 leaves i at 7, and the default case copies bytes 4 to 6.
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, len, c);
        // An ill-formed sequence makes c negative, yet i has still moved on, so the loop always
        // ends. The text "A", byte 0x01, "B" becomes "A", the replacement character, "B".
        if (c < 0 || !XmlChar(c)) {
            out += "\xEF\xBF\xBD";
            continue;
        }
        // The apostrophe needs no entity because the attributes here are put in double quotes.
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default: out.append(szText + start, (size_t)(i - start)); break;
        }
    }
    return out;
}

// Writes one complete line and tells whether the stream took all of it. The stream may still
// buffer the data, so a full disk can show only when the caller flushes. A negative indent counts
// as none.
bool Line(FILE *fp, int tabs, const std::string &text)
{
    std::string line(tabs > 0 ? tabs : 0, '\t');
    line += text;
    line += '\n';
    return fwrite(line.data(), 1, line.size(), fp) == line.size();
}

// These words are the prefixes LevelOf matches when the map is read back. A level outside the list
// gives an empty attribute rather than a failed write.
const char *LevelText(RAID_LEVEL_BIT level)
{
    switch (level) {
    case RAID_LEVEL_0:
        return "raid0";
    case RAID_LEVEL_1:
        return "raid1";
    case RAID_LEVEL_5:
        return "raid5";
    case RAID_LEVEL_6:
        return "raid6";
    case RAID_LEVEL_10:
        return "raid10";
    case RAID_LEVEL_LINEAR:
        return "linear";
    default:
        return "";
    }
}

// A status without a word of its own also leaves the attribute empty.
const char *MemberStatusText(int status)
{
    switch (status) {
    case RAID_DISK_IN_SYNC:
        return "normal";
    case RAID_DISK_FAULTY:
        return "failed";
    case RAID_DISK_ERROR:
        return "crashed";
    case RAID_DISK_SPARE_SLOT:
        return "rebuilding";
    case RAID_DISK_SPARE:
        return "spare";
    default:
        return "";
    }
}

// One "disk" element of a member; a member whose disk cannot be read writes none.
bool DiskWrite(FILE *fp, int tabs, const RAID_DISK *pDisk)
{
    // Only a result of 1 counts as success. pInfo is released on the failure path too, and true is
    // returned so that one unreadable disk does not stop the document.
    DISK_INFO *pInfo = nullptr;
    if (VELMDiskInfoGet(pDisk->szDevPath, &pInfo) != 1) {
        VLOG_ERR("failed to get disk info: [%s]", pDisk->szDevPath);
        VELMDiskInfoFree(pInfo);
        return true;
    }
    // The firmware is fetched only because the call delivers both; just the serial is written.
    // After a failure the serial is emptied, so no partial text gets in, and the element is still
    // written.
    char szFirm[16] = {}, szSerial[32] = {};
    if (SmartFirmAndSerialRead(pInfo->szDevPath, szFirm, sizeof(szFirm), szSerial, sizeof(szSerial)) != 0) {
        VLOG_ERR("SmartFirmAndSerialRead failed");
        szSerial[0] = '\0';
    }
    // Version 0 is written when the layout check does not succeed, whatever the call left in the
    // variable.
    int version = 0;
    if (VELMPartitionCheckLayout(pInfo->szDevPath, 1, &version) != 1)
        version = 0;
    std::string open = "<disk status=\"" + Esc(MemberStatusText(pDisk->status)) + "\" dev_path=\"" +
                       Esc(pDisk->szDevPath) + "\" model=\"" + Esc(pInfo->szModel) + "\" serial=\"" +
                       Esc(szSerial) + "\" partition_version=\"" + std::to_string(version) + "\" slot=\"" +
                       std::to_string(pDisk->slot) + "\">";
    // The text above already holds its own copy of the model, so the record can go before the
    // lines are written.
    VELMDiskInfoFree(pInfo);
    return Line(fp, tabs, open) && Line(fp, tabs, "</disk>");
}

// The tag goes in unescaped and has to be a valid element name; both paths may be null, which Esc
// turns into empty attributes.
bool LeafWrite(FILE *fp, int tabs, const char *szTag, const char *szPath, const char *szDevPath)
{
    std::string open = std::string("<") + szTag + " path=\"" + Esc(szPath) + "\" dev_path=\"" + Esc(szDevPath) + "\">";
    return Line(fp, tabs, open) && Line(fp, tabs, std::string("</") + szTag + ">");
}

// Needs a space with a volume group, which DeviceWrite checks before calling.
bool LvmWrite(const SPACE_MAP_OUT *pOut, const SPACE_INFO *pSpace)
{
    const LVM_VG_INFO *vg = pSpace->pVG;
    // The text begins with the quote that closes the status attribute. Its fixed part is 40
    // characters and three 64-bit numbers take at most 20 digits each, so 100 characters and the
    // terminator fit in 128.
    char szSizes[128];
    snprintf(szSizes, sizeof(szSizes), "\" total_size=\"%llu\" free_size=\"%llu\" pe_size=\"%llu\">",
             (unsigned long long)vg->ullTotalSize, (unsigned long long)vg->ullFreeSize,
             (unsigned long long)vg->ullExtentSize);
    std::string open = "<lvm path=\"" + Esc(vg->szPath) + "\" uuid=\"" + Esc(vg->szUUID) + "\" designed_pv_counts=\"" +
                       std::to_string(vg->designedPVCount) + "\" status=\"" +
                       (vg->status == LVM_VG_STATUS_NORMAL ? "normal" : "crashed") + szSizes;
    if (!Line(pOut->fp, 3, open) || !Line(pOut->fp, 4, "<raids>"))
        return false;
    // The arrays come from the space, not from the group, matching where ParseLvm puts them.
    // Entries without an array are skipped.
    for (const RAID_LIST *n = pSpace->pRaidList; n; n = n->pNext)
        if (n->pInfo && SpaceMapRaidWrite(pOut, 5, n->pInfo) != 0)
            return false;
    return Line(pOut->fp, 4, "</raids>") && Line(pOut->fp, 3, "</lvm>");
}

// With a volume group all arrays go inside "lvm"; without one only the first array of the list is
// written, directly under "device". A space with neither gets an empty element.
bool DeviceWrite(const SPACE_MAP_OUT *pOut, const SPACE_INFO *pSpace)
{
    if (!Line(pOut->fp, 2, "<device>"))
        return false;
    if (pSpace->pVG) {
        if (!LvmWrite(pOut, pSpace))
            return false;
    } else if (pSpace->pRaidList && pSpace->pRaidList->pInfo) {
        if (SpaceMapRaidWrite(pOut, 3, pSpace->pRaidList->pInfo) != 0)
            return false;
    }
    return Line(pOut->fp, 2, "</device>");
}

// Without a group the opening and closing tags are still written, with nothing between them. The
// chain stops at the first write that fails.
bool GroupWrite(FILE *fp, const char *szTag, int kind, SPACE_MAP_LEAF_WRITER fn, const LVM_VG_INFO *vg)
{
    return Line(fp, 3, std::string("<") + szTag + ">") &&
           (!vg || SpaceMapLvWalk(fp, 4, kind, fn, vg->pLVList) == 0) &&
           Line(fp, 3, std::string("</") + szTag + ">");
}

// A pool gets both lists, even when they are empty. A volume or iSCSI space gets one list when it
// has a group, and otherwise a single bare element whose dev_path is the space's own path. An
// unknown type is logged and leaves the element empty without failing the document.
bool ReferenceWrite(FILE *fp, const SPACE_INFO *pSpace)
{
    if (!Line(fp, 2, "<reference>"))
        return false;
    const LVM_VG_INFO *vg = pSpace->pVG;
    bool ok = true;
    switch (pSpace->spaceType) {
    case SPACE_TYPE_POOL:
        ok = GroupWrite(fp, "volumes", LVM_LV_KIND_VOLUME, SpaceMapVolumeWrite, vg) &&
             GroupWrite(fp, "iscsitrgs", LVM_LV_KIND_ISCSI, SpaceMapIscsiTrgWrite, vg);
        break;
    case SPACE_TYPE_VOLUME:
        ok = vg ? GroupWrite(fp, "volumes", LVM_LV_KIND_VOLUME, SpaceMapVolumeWrite, vg)
                : SpaceMapVolumeWrite(fp, 3, pSpace->szReference, pSpace->szPath) == 0;
        break;
    case SPACE_TYPE_ISCSI:
        ok = vg ? GroupWrite(fp, "iscsitrgs", LVM_LV_KIND_ISCSI, SpaceMapIscsiTrgWrite, vg)
                : SpaceMapIscsiTrgWrite(fp, 3, pSpace->szReference, pSpace->szPath) == 0;
        break;
    case SPACE_TYPE_SSD_CACHE:
    case SPACE_TYPE_UNUSED:
        break;
    default:
        VLOG_ERR("unknown space type: %d", pSpace->spaceType);
        break;
    }
    return ok && Line(fp, 2, "</reference>");
}

// The order serves the reader: "path" comes before "reference" because SpaceReference copies it,
// and "device" before the reference element because pool volumes need the group.
bool SpaceWrite(const SPACE_MAP_OUT *pOut, const SPACE_INFO *pSpace)
{
    std::string open = "<space path=\"" + Esc(pSpace->szPath) + "\" reference=\"" + Esc(pSpace->szReference) + "\" >";
    return Line(pOut->fp, 1, open) && DeviceWrite(pOut, pSpace) && ReferenceWrite(pOut->fp, pSpace) &&
           Line(pOut->fp, 1, "</space>");
}

bool RaidWrite(const SPACE_MAP_OUT *pOut, int tabs, const RAID_INFO *pRaid)
{
    std::string level = LevelText(pRaid->level);
    // An array of level 5 with at least one spare is written as "raid5+spare"; LevelOf ignores the
    // addition.
    if (VELMRaidDiskCount(pRaid->pDisks, RAID_DISK_SPARE) > 0)
        level += "+spare";
    std::string open = "<raid path=\"" + Esc(pRaid->szPath) + "\" uuid=\"" + Esc(pRaid->szUUID) + "\" level=\"" + level +
                       "\" version=\"" + std::to_string(pRaid->metaMajor) + "." + std::to_string(pRaid->metaMinor) + "\">";
    if (!Line(pOut->fp, tabs, open))
        return false;
    // Member disks go into history copies only, so writing the map itself asks nothing of the
    // disks. ParseRaid does not read this part.
    if (pOut->level == SPACE_MAP_DETAIL_HISTORY) {
        if (!Line(pOut->fp, tabs + 1, "<disks>"))
            return false;
        for (const RAID_DISK *d = pRaid->pDisks; d; d = d->pNext)
            if (!DiskWrite(pOut->fp, tabs + 2, d))
                return false;
        if (!Line(pOut->fp, tabs + 1, "</disks>"))
            return false;
    }
    return Line(pOut->fp, tabs, "</raid>");
}

// A null list gives a root without children, which ParseDoc reads as zero spaces. A failed write
// leaves the stream with a partial document, to be thrown away by the caller.
bool DocumentWrite(const SPACE_MAP_OUT *pOut, const SPACE_INFO *pList)
{
    if (!Line(pOut->fp, 0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>") || !Line(pOut->fp, 0, "<spaces>"))
        return false;
    for (const SPACE_INFO *s = pList; s; s = s->pNext)
        if (!SpaceWrite(pOut, s))
            return false;
    return Line(pOut->fp, 0, "</spaces>");
}

}  // namespace

// Turns the helpers' bool into 0 or -1 and keeps bad_alloc from leaving the function. It is also
// passed to SpaceMapLvWalk, so its parameters have to fit SPACE_MAP_LEAF_WRITER.
int SpaceMapVolumeWrite(FILE *fp, int tabs, const char *szPath, const char *szDevPath)
{
    if (!fp) {
        VLOG_ERR("bad parameters");
        return -1;
    }
    try {
        return LeafWrite(fp, tabs, "volume", szPath, szDevPath) ? 0 : -1;
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}

// Follows the same contract as SpaceMapVolumeWrite, with the "iscsitrg" tag.
int SpaceMapIscsiTrgWrite(FILE *fp, int tabs, const char *szPath, const char *szDevPath)
{
    if (!fp) {
        VLOG_ERR("bad parameters");
        return -1;
    }
    try {
        return LeafWrite(fp, tabs, "iscsitrg", szPath, szDevPath) ? 0 : -1;
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}

// Writes the volumes of one kind in list order and stops at the first failure. An empty list, or
// one without that kind, writes nothing and returns 0. There is no catch here because the two leaf
// writers handle their own bad_alloc.
int SpaceMapLvWalk(FILE *fp, int tabs, int kind, SPACE_MAP_LEAF_WRITER fnWrite, const LVM_LV_INFO *pList)
{
    if (!fp || !fnWrite) {
        VLOG_ERR("bad parameters");
        return -1;
    }
    for (const LVM_LV_INFO *lv = pList; lv; lv = lv->pNext)
        if (lv->kind == kind && fnWrite(fp, tabs, lv->szReference, lv->szPath) != 0)
            return -1;
    return 0;
}

// LvmWrite and DeviceWrite come through here too, so running out of memory inside an array reaches
// them as -1, not as an exception.
int SpaceMapRaidWrite(const SPACE_MAP_OUT *pOut, int tabs, const RAID_INFO *pRaid)
{
    if (!pOut || !pOut->fp || !pRaid) {
        VLOG_ERR("bad parameters");
        return -1;
    }
    try {
        return RaidWrite(pOut, tabs, pRaid) ? 0 : -1;
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}

// pList may be null but the stream may not. The stream is neither flushed nor closed here, so 0
// means only that it accepted the text; the caller still has to finish it.
int SpaceMapWrite(const SPACE_MAP_OUT *pOut, const SPACE_INFO *pList)
{
    if (!pOut || !pOut->fp) {
        VLOG_ERR("bad parameters");
        return -1;
    }
    try {
        return DocumentWrite(pOut, pList) ? 0 : -1;
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
