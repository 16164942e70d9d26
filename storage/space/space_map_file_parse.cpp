/*
 * Reads a space map XML document and appends the spaces it describes to the caller's list.
 * VELMSpaceMapFileParse opens the file and lets libxml2 build a tree; ParseDoc walks that tree
 * from the root, and one SPACE_INFO per "space" element is handed down through the helpers, which
 * fill it in. A failure travels up as false, null or -1, and whoever still owns a half-built
 * record frees it on the way. Document order matters: the volumes of a pool attach to the volume
 * group that an earlier "device" element has set.
 */
#include <errno.h>
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "velm/lvm.h"
#include "velm/raid.h"
#include "velm/space.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/walk.hpp"

namespace {

// The type is tested first because text and comments between elements sit in the same child lists.
// The name must match exactly, case included.
bool Named(const xmlNode *n, const char *name)
{
    return n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, (const xmlChar *)name) == 0;
}

// The attribute's text with entities resolved, so "a&amp;b" comes back as "a&b". libxml2 returns a
// heap copy that has to go back through xmlFree. An attribute written as path="" has no child
// nodes and gives null, read here as the empty string.
std::string Value(const xmlAttr *a)
{
    xmlChar *v = xmlNodeListGetString(a->doc, a->children, 1);
    std::string text = v ? (const char *)v : "";
    xmlFree(v);
    return text;
}

bool Is(const xmlAttr *a, const char *name)
{
    return xmlStrcmp(a->name, (const xmlChar *)name) == 0;
}

// The map holds a record the reader cannot take whole: the parse fails, so that no caller
// reads the spaces left as all there are.
bool Damaged()
{
    VLIB_ERR(VLIB_ERR_MALFORMED);
    return false;
}

// Returns false, like Damaged, so that a caller can record the error and fail in one return
// statement.
bool NoMemory()
{
    VLIB_ERR(VLIB_ERR_NO_MEMORY);
    return false;
}

// A value goes into its field whole or not at all: a longer one damages its record.
bool Put(char *field, size_t width, const std::string &value)
{
    // The width counts the terminating null, so a field of 16 bytes takes at most 15 bytes of
    // text. On refusal the field keeps what it held.
    if (value.size() >= width || value.find('\0') != std::string::npos) {
        VLOG_ERR("Attribute too long: '%s'", value.c_str());
        return Damaged();
    }
    memcpy(field, value.c_str(), value.size() + 1);
    return true;
}

// An attribute this reader does not know is passed over; the record stays.
void UnknownAttr(const xmlAttr *a)
{
    VLOG_ERR("Unknown attr: '%s'", (const char *)a->name);
}

// Matches by prefix, so the "+spare" the map writer may append does no harm: "raid5+spare" gives
// RAID_LEVEL_5. A level that matches nothing is logged and becomes 0, and the array is still kept.
uint32_t LevelOf(const std::string &level)
{
    // "raid10" has to stand before "raid1": the shorter word is a prefix of the longer, and the
    // first match wins.
    const struct {
        const char *prefix;
        uint32_t bit;
    } kLevels[] = {{"raid6", RAID_LEVEL_6},   {"raid5", RAID_LEVEL_5}, {"raid10", RAID_LEVEL_10},
                   {"raid1", RAID_LEVEL_1},   {"raid0", RAID_LEVEL_0}, {"linear", RAID_LEVEL_LINEAR}};
    for (const auto &l : kLevels)
        if (level.compare(0, strlen(l.prefix), l.prefix) == 0)
            return l.bit;
    VLOG_ERR("bad parameters: raid_level='%s'", level.c_str());
    return 0;
}

// Reads the attributes of one "raid" element; its child elements are not looked at. The "version"
// attribute is recognised but not stored, which keeps it out of the unknown-attribute log.
bool ParseRaid(const xmlNode *node, SPACE_INFO *pSpace)
{
    RAID_INFO *pRaid = VELMRaidInfoAlloc();
    if (!pRaid)
        return NoMemory();
    for (const xmlAttr *a = node->properties; a; a = a->next) {
        bool ok = true;
        if (Is(a, "path"))
            ok = Put(pRaid->szPath, sizeof(pRaid->szPath), Value(a));
        else if (Is(a, "level"))
            pRaid->level = LevelOf(Value(a));
        else if (Is(a, "uuid"))
            ok = Put(pRaid->szUUID, sizeof(pRaid->szUUID), Value(a));
        else if (!Is(a, "version"))
            UnknownAttr(a);
        // The array is in no list yet, so it has to be freed here.
        if (!ok) {
            VELMRaidInfoFree(pRaid);
            return false;
        }
    }
    // Once the push succeeds the array belongs to the space's list and must not be freed here any
    // more.
    if (VELMRaidListPush(&pSpace->pRaidList, pRaid) != 0) {
        VLOG_ERR("Failed to push RAID: '%s'", pRaid->szPath);
        VELMRaidInfoFree(pRaid);
        return NoMemory();
    }
    return true;
}

bool ParseRaids(const xmlNode *node, SPACE_INFO *pSpace)
{
    for (const xmlNode *c = node->children; c; c = c->next)
        if (Named(c, "raid") && !ParseRaid(c, pSpace))
            return false;
    return true;
}

// Stores one attribute of the "lvm" element. False comes only from a value too long for its field;
// a name it does not know is logged and passed over.
bool LvmAttr(const xmlAttr *a, LVM_VG_INFO *pVG)
{
    std::string v = Value(a);
    if (Is(a, "path")) {
        if (!Put(pVG->szPath, sizeof(pVG->szPath), v))
            return false;
        // The group's name is what follows "/dev/": "/dev/vg1" gives "vg1", and a bare "/dev" or
        // "/dev/" gives an empty name. With any other start the path is kept, the name is emptied
        // and the parse goes on.
        if (v.compare(0, 4, "/dev") != 0) {
            VLOG_ERR("Bad vg path: %s", v.c_str());
            pVG->szName[0] = '\0';
            return true;
        }
        return Put(pVG->szName, sizeof(pVG->szName), v.size() > 5 ? v.substr(5) : "");
    }
    // Numbers are decimal and end at the first character that is no digit, so "12x" reads as 12
    // and text without digits as 0, with no error. Any status but the exact word "normal" counts
    // as crashed.
    if (Is(a, "designed_pv_counts"))
        pVG->designedPVCount = (int32_t)strtol(v.c_str(), nullptr, 10);
    else if (Is(a, "uuid"))
        return Put(pVG->szUUID, sizeof(pVG->szUUID), v);
    else if (Is(a, "status"))
        pVG->status = v == "normal" ? LVM_VG_STATUS_NORMAL : LVM_VG_STATUS_CRASHED;
    else if (Is(a, "total_size"))
        pVG->ullTotalSize = strtoull(v.c_str(), nullptr, 10);
    else if (Is(a, "free_size"))
        pVG->ullFreeSize = strtoull(v.c_str(), nullptr, 10);
    else if (Is(a, "pe_size"))
        pVG->ullExtentSize = strtoull(v.c_str(), nullptr, 10);
    else
        UnknownAttr(a);
    return true;
}

// Builds the group aside and hangs it on the space only when everything under it has been read, so
// a failure leaves the space's earlier group in place. Arrays go to the space's own list, not to
// the group.
bool ParseLvm(const xmlNode *node, SPACE_INFO *pSpace)
{
    LVM_VG_INFO *pVG = VELMLvmVGInfoAlloc();
    if (!pVG) {
        VLOG_ERR("Bad parameters");
        return NoMemory();
    }
    bool ok = true;
    for (const xmlAttr *a = node->properties; a && ok; a = a->next)
        ok = LvmAttr(a, pVG);
    for (const xmlNode *c = node->children; c && ok; c = c->next)
        if (Named(c, "raids"))
            ok = ParseRaids(c, pSpace);
    // The group's physical volumes are the paths of the arrays, so this has to follow the reading
    // of "raids". It walks the space's whole list, arrays from a "raid" element ahead of this
    // "lvm" included.
    for (const RAID_LIST *n = pSpace->pRaidList; n && ok; n = n->pNext)
        if (n->pInfo && VLIBCSzListPush(&pVG->pPVList, n->pInfo->szPath) < 0)
            ok = NoMemory();
    if (!ok) {
        VELMLvmVGInfoFree(pVG);
        return false;
    }
    // A second "lvm" element replaces the group of the first, which is released before its pointer
    // is overwritten.
    VELMLvmVGInfoFree(pSpace->pVG);
    pSpace->pVG = pVG;
    return true;
}

// Arrays stand either inside the "raids" of an "lvm" or directly under "device"; both end up in
// the same pRaidList.
bool ParseDevice(const xmlNode *node, SPACE_INFO *pSpace)
{
    for (const xmlNode *c = node->children; c; c = c->next) {
        if (Named(c, "lvm") && !ParseLvm(c, pSpace))
            return false;
        if (Named(c, "raid") && !ParseRaid(c, pSpace))
            return false;
    }
    return true;
}

// Takes only the last part of dev and rebuilds the paths from the group. With group path
// "/dev/vg1", name "vg1" and dev "/dev/vg1/lv2", the name is "lv2", szPath "/dev/vg1/lv2" and
// szMapperPath "/dev/mapper/vg1-lv2".
bool AddVolume(SPACE_INFO *pSpace, int kind, const std::string &path, const std::string &dev)
{
    LVM_VG_INFO *pVG = pSpace->pVG;
    if (!pVG) {
        VLOG_ERR("<reference> SHOULD not be in front of <devices>");
        return true;
    }
    size_t slash = dev.rfind('/');
    if (slash == std::string::npos) {
        VLOG_ERR("not lv path: %s", dev.c_str());
        return Damaged();
    }
    LVM_LV_INFO *pLV = VELMLvmLVInfoAlloc();
    if (!pLV) {
        VLOG_ERR("Failed to alloc lv info");
        return NoMemory();
    }
    std::string name = dev.substr(slash + 1);
    pLV->kind = kind;
    if (!Put(pLV->szReference, sizeof(pLV->szReference), path) ||
        !Put(pLV->szName, sizeof(pLV->szName), name) ||
        !Put(pLV->szPath, sizeof(pLV->szPath), std::string(pVG->szPath) + "/" + name) ||
        !Put(pLV->szMapperPath, sizeof(pLV->szMapperPath),
             "/dev/mapper/" + std::string(pVG->szName) + "-" + name)) {
        free(pLV);
        return false;
    }
    VELMLvmLVInfoListAppend(&pVG->pLVList, pLV);
    return true;
}

// A "volume" (kind 1) or "iscsitrg" (kind 2) element.
bool ParseTarget(const xmlNode *node, SPACE_INFO *pSpace, int kind)
{
    // Both attributes are collected before either is used, so their order in the element does not
    // matter.
    std::string path, dev;
    for (const xmlAttr *a = node->properties; a; a = a->next) {
        if (Is(a, "path"))
            path = Value(a);
        else if (Is(a, "dev_path"))
            dev = Value(a);
        else
            UnknownAttr(a);
    }
    if (path.size() >= 257 || dev.size() >= 128) {
        VLOG_ERR("Attribute too long: '%s'", path.c_str());
        return Damaged();
    }
    // The space's type decides what the element means. In a space of the matching type its path
    // becomes the space's reference and dev is not used; in a pool it becomes a volume of the
    // group; elsewhere it is logged and passed over.
    int own = kind == LVM_LV_KIND_VOLUME ? SPACE_TYPE_VOLUME : SPACE_TYPE_ISCSI;
    if (pSpace->spaceType == own)
        return Put(pSpace->szReference, sizeof(pSpace->szReference), path);
    if (pSpace->spaceType == SPACE_TYPE_POOL)
        return AddVolume(pSpace, kind, path, dev);
    if (kind == LVM_LV_KIND_VOLUME)
        VLOG_ERR("can not distinguish which space it is referenced: %d", pSpace->spaceType);
    else
        VLOG_ERR("not iscsitrg tag");
    return true;
}

// Accepts two shapes: lists inside "volumes" or "iscsitrgs", which leave the space's type as it
// was, and a bare "volume" or "iscsitrg", which sets the type itself.
bool ParseReference(const xmlNode *node, SPACE_INFO *pSpace)
{
    for (const xmlNode *c = node->children; c; c = c->next) {
        bool ok = true;
        if (Named(c, "volumes") || Named(c, "iscsitrgs")) {
            bool volumes = Named(c, "volumes");
            for (const xmlNode *t = c->children; t && ok; t = t->next) {
                if (volumes && Named(t, "volume"))
                    ok = ParseTarget(t, pSpace, LVM_LV_KIND_VOLUME);
                else if (!volumes && Named(t, "iscsitrg"))
                    ok = ParseTarget(t, pSpace, LVM_LV_KIND_ISCSI);
            }
        } else if (Named(c, "volume")) {
            // Set before the call, since ParseTarget compares the type and then stores the path as
            // the space's reference.
            pSpace->spaceType = SPACE_TYPE_VOLUME;
            ok = ParseTarget(c, pSpace, LVM_LV_KIND_VOLUME);
        } else if (Named(c, "iscsitrg")) {
            pSpace->spaceType = SPACE_TYPE_ISCSI;
            ok = ParseTarget(c, pSpace, LVM_LV_KIND_ISCSI);
        }
        if (!ok)
            return false;
    }
    return true;
}

// Derives the type from how the text begins, so "/volume1" is a volume. Whatever matches no
// prefix, the empty string included, makes an iSCSI space.
bool SpaceReference(SPACE_INFO *pSpace, const std::string &v)
{
    std::string ref = v;
    if (v.compare(0, 7, "/volume") == 0) {
        pSpace->spaceType = SPACE_TYPE_VOLUME;
    } else if (v.compare(0, 13, "@storage_pool") == 0) {
        pSpace->spaceType = SPACE_TYPE_POOL;
    } else if (v.compare(0, 7, "@unused") == 0) {
        pSpace->spaceType = SPACE_TYPE_UNUSED;
    } else if (v.compare(0, 10, "@ssd_cache") == 0) {
        pSpace->spaceType = SPACE_TYPE_SSD_CACHE;
        // Drops the ten characters of the prefix and the one after it: "@ssd_cache_x" leaves "x",
        // and the bare prefix leaves nothing.
        ref = v.size() > 11 ? v.substr(11) : "";
    } else {
        pSpace->spaceType = SPACE_TYPE_ISCSI;
    }
    if (!Put(pSpace->szReference, sizeof(pSpace->szReference), ref))
        return false;
    // Copies the path as read so far, so "path" has to come before "reference" in the element, as
    // SpaceWrite puts it. szPath must be at least as large as szPoolPath.
    memcpy(pSpace->szPoolPath, pSpace->szPath, sizeof(pSpace->szPoolPath));
    return true;
}

// Attributes come before children because ParseTarget needs the type that "reference" sets.
bool ParseSpaceInto(const xmlNode *node, SPACE_INFO *pSpace)
{
    for (const xmlAttr *a = node->properties; a; a = a->next) {
        if (Is(a, "path") && !Put(pSpace->szPath, sizeof(pSpace->szPath), Value(a)))
            return false;
        if (Is(a, "reference") && !SpaceReference(pSpace, Value(a)))
            return false;
    }
    for (const xmlNode *c = node->children; c; c = c->next) {
        if (Named(c, "device") && !ParseDevice(c, pSpace))
            return false;
        if (Named(c, "reference") && !ParseReference(c, pSpace))
            return false;
    }
    return true;
}

// On null the error code is already set, so the caller only cleans up. A failed space is in no
// list yet and is freed as a list of its own.
SPACE_INFO *ParseSpace(const xmlNode *node)
{
    SPACE_INFO *pSpace = VELMSpaceInfoAlloc();
    if (!pSpace) {
        VLOG_ERR("Failed to alloc for space name='%s'", (const char *)node->name);
        NoMemory();
        return nullptr;
    }
    if (!ParseSpaceInto(node, pSpace)) {
        VLOG_ERR("Failed to read space '%s' whole", pSpace->szPath);
        VELMSpaceInfoListFree(pSpace);
        return nullptr;
    }
    return pSpace;
}

// The spaces of the document, all of them or none.
int ParseDoc(xmlDoc *doc, const char *szPath, SPACE_INFO **ppList)
{
    xmlNode *root = xmlDocGetRootElement(doc);
    if (!root) {
        VLOG_ERR("Failed to get root node from %s\n", szPath);
        return Damaged(), -1;
    }
    if (!Named(root, "spaces")) {
        VLOG_ERR("Bad root tag name %s\n", (const char *)root->name);
        return Damaged(), -1;
    }
    // Spaces gather in a local list, so a failure halfway can drop them without touching the
    // caller's.
    SPACE_INFO *pList = nullptr;
    int count = 0;
    for (const xmlNode *c = root->children; c; c = c->next) {
        if (!Named(c, "space"))
            continue;
        SPACE_INFO *pSpace = ParseSpace(c);
        if (!pSpace) {
            VELMSpaceInfoListFree(pList);
            return -1;
        }
        VELMSpaceInfoPush(&pList, pSpace);
        ++count;
    }
    // Spaces already in the caller's list stay ahead of the new ones. *ppList therefore has to be
    // null or a valid list on entry.
    SPACE_INFO **ppTail = ppList;
    while (*ppTail)
        ppTail = &(*ppTail)->pNext;
    *ppTail = pList;
    return count;
}

}  // namespace

// Returns the number of spaces appended, 0 also when the file does not exist, and -1 on failure.
// The ".xml" may stand anywhere in the path, not only at its end.
int VELMSpaceMapFileParse(const char *szPath, SPACE_INFO **ppList)
{
    if (!szPath || !ppList || !strstr(szPath, ".xml")) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    int rc = -1;
    try {
        std::string file = vlib::HostPath(szPath);
        /* The map in /tmp is read only when it is this system's file, in a folder of its
         * own, through the descriptor of the file checked. */
        bool inTmp = vlib::SysPath(file).rfind("/tmp/", 0) == 0;
        vlib::UniqueFd fd(inTmp ? vlib::TmpOpen(file, O_RDONLY) : open(file.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd.Ok()) {
            // Only a map that is not there is an empty one.
            if (errno == ENOENT)
                return 0;
            VLOG_ERR("Failed to parse %s\n", szPath);
            if (!inTmp)
                VLIB_ERR(VLIB_ERR_READ);
            return -1;
        }
        // Clears what an earlier parse left behind, so that the error looked up below belongs to
        // this read.
        xmlResetLastError();
        // Without the recover option a malformed document gives null rather than a partial tree.
        // The pointer frees the tree even when a string allocation throws inside ParseDoc.
        std::unique_ptr<xmlDoc, void (*)(xmlDoc *)> doc(xmlReadFd(fd.Get(), file.c_str(), nullptr, 0),
                                                        xmlFreeDoc);
        if (!doc) {
            VLOG_ERR("Failed to parse %s\n", szPath);
            // Tells a file that could not be read from one whose content is bad.
            const xmlError *e = xmlGetLastError();
            VLIB_ERR(e && e->domain == XML_FROM_IO ? VLIB_ERR_READ : VLIB_ERR_MALFORMED);
        } else {
            rc = ParseDoc(doc.get(), szPath, ppList);
        }
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
    }
    // Releases libxml2's global state, so it comes after the try block, at whose end the tree has
    // been freed.
    xmlCleanupParser();
    return rc;
}
