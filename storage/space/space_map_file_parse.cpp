#include <errno.h>
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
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

bool Named(const xmlNode *n, const char *name)
{
    return n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, (const xmlChar *)name) == 0;
}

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

// A value goes into its field whole or not at all: a longer one drops its record.
bool Put(char *field, size_t width, const std::string &value)
{
    if (value.size() >= width || value.find('\0') != std::string::npos) {
        VLOG_ERR("Attribute too long: '%s'", value.c_str());
        return false;
    }
    memcpy(field, value.c_str(), value.size() + 1);
    return true;
}

void UnknownAttr(const xmlAttr *a)
{
    VLOG_ERR("Unknown attr: '%s'", (const char *)a->name);
}

uint32_t LevelOf(const std::string &level)
{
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

void ParseRaid(const xmlNode *node, SPACE_INFO *pSpace)
{
    RAID_INFO *pRaid = VELMRaidInfoAlloc();
    if (!pRaid)
        return;
    for (const xmlAttr *a = node->properties; a; a = a->next) {
        bool ok = true;
        if (Is(a, "path"))
            ok = Put(pRaid->szPath, sizeof(pRaid->szPath), Value(a));
        else if (Is(a, "level"))
            pRaid->level = LevelOf(Value(a));
        else if (Is(a, "uuid"))
            ok = Put(pRaid->szUUID, sizeof(pRaid->szUUID), Value(a));
        else if (!Is(a, "version"))
            ok = (UnknownAttr(a), false);
        if (!ok) {
            VELMRaidInfoFree(pRaid);
            return;
        }
    }
    if (VELMRaidListPush(&pSpace->pRaidList, pRaid) != 0) {
        VLOG_ERR("Failed to push RAID: '%s'", pRaid->szPath);
        VELMRaidInfoFree(pRaid);
    }
}

void ParseRaids(const xmlNode *node, SPACE_INFO *pSpace)
{
    for (const xmlNode *c = node->children; c; c = c->next)
        if (Named(c, "raid"))
            ParseRaid(c, pSpace);
}

bool LvmAttr(const xmlAttr *a, LVM_VG_INFO *pVG)
{
    std::string v = Value(a);
    if (Is(a, "path")) {
        if (!Put(pVG->szPath, sizeof(pVG->szPath), v))
            return false;
        if (v.compare(0, 4, "/dev") != 0) {
            VLOG_ERR("Bad vg path: %s", v.c_str());
            pVG->szName[0] = '\0';
            return true;
        }
        return Put(pVG->szName, sizeof(pVG->szName), v.size() > 5 ? v.substr(5) : "");
    }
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
        return (UnknownAttr(a), false);
    return true;
}

void ParseLvm(const xmlNode *node, SPACE_INFO *pSpace)
{
    LVM_VG_INFO *pVG = VELMLvmVGInfoAlloc();
    if (!pVG) {
        VLOG_ERR("Bad parameters");
        return;
    }
    bool ok = true;
    for (const xmlAttr *a = node->properties; a && ok; a = a->next)
        ok = LvmAttr(a, pVG);
    for (const xmlNode *c = node->children; c; c = c->next)
        if (Named(c, "raids"))
            ParseRaids(c, pSpace);
    if (!ok) {
        VELMLvmVGInfoFree(pVG);
        return;
    }
    for (const RAID_LIST *n = pSpace->pRaidList; n; n = n->pNext)
        if (n->pInfo)
            VLIBCSzListPush(&pVG->pPVList, n->pInfo->szPath);
    VELMLvmVGInfoFree(pSpace->pVG);
    pSpace->pVG = pVG;
}

void ParseDevice(const xmlNode *node, SPACE_INFO *pSpace)
{
    for (const xmlNode *c = node->children; c; c = c->next) {
        if (Named(c, "lvm"))
            ParseLvm(c, pSpace);
        else if (Named(c, "raid"))
            ParseRaid(c, pSpace);
    }
}

void AddVolume(SPACE_INFO *pSpace, int kind, const std::string &path, const std::string &dev)
{
    LVM_VG_INFO *pVG = pSpace->pVG;
    if (!pVG) {
        VLOG_ERR("<reference> SHOULD not be in front of <devices>");
        return;
    }
    size_t slash = dev.rfind('/');
    if (slash == std::string::npos) {
        VLOG_ERR("not lv path: %s", dev.c_str());
        return;
    }
    LVM_LV_INFO *pLV = VELMLvmLVInfoAlloc();
    if (!pLV) {
        VLOG_ERR("Failed to alloc lv info");
        return;
    }
    std::string name = dev.substr(slash + 1);
    pLV->kind = kind;
    if (!Put(pLV->szReference, sizeof(pLV->szReference), path) ||
        !Put(pLV->szName, sizeof(pLV->szName), name) ||
        !Put(pLV->szPath, sizeof(pLV->szPath), std::string(pVG->szPath) + "/" + name) ||
        !Put(pLV->szMapperPath, sizeof(pLV->szMapperPath),
             "/dev/mapper/" + std::string(pVG->szName) + "-" + name)) {
        free(pLV);
        return;
    }
    VELMLvmLVInfoListAppend(&pVG->pLVList, pLV);
}

// A "volume" (kind 1) or "iscsitrg" (kind 2) element.
void ParseTarget(const xmlNode *node, SPACE_INFO *pSpace, int kind)
{
    std::string path, dev;
    for (const xmlAttr *a = node->properties; a; a = a->next) {
        if (Is(a, "path"))
            path = Value(a);
        else if (Is(a, "dev_path"))
            dev = Value(a);
        else
            return UnknownAttr(a);
    }
    if (path.size() >= 257 || dev.size() >= 128) {
        VLOG_ERR("Attribute too long: '%s'", path.c_str());
        return;
    }
    int own = kind == LVM_LV_KIND_VOLUME ? SPACE_TYPE_VOLUME : SPACE_TYPE_ISCSI;
    if (pSpace->spaceType == own)
        Put(pSpace->szReference, sizeof(pSpace->szReference), path);
    else if (pSpace->spaceType == SPACE_TYPE_POOL)
        AddVolume(pSpace, kind, path, dev);
    else if (kind == LVM_LV_KIND_VOLUME)
        VLOG_ERR("can not distinguish which space it is referenced: %d", pSpace->spaceType);
    else
        VLOG_ERR("not iscsitrg tag");
}

void ParseReference(const xmlNode *node, SPACE_INFO *pSpace)
{
    for (const xmlNode *c = node->children; c; c = c->next) {
        if (Named(c, "volumes") || Named(c, "iscsitrgs")) {
            bool volumes = Named(c, "volumes");
            for (const xmlNode *t = c->children; t; t = t->next) {
                if (volumes && Named(t, "volume"))
                    ParseTarget(t, pSpace, LVM_LV_KIND_VOLUME);
                else if (!volumes && Named(t, "iscsitrg"))
                    ParseTarget(t, pSpace, LVM_LV_KIND_ISCSI);
            }
        } else if (Named(c, "volume")) {
            pSpace->spaceType = SPACE_TYPE_VOLUME;
            ParseTarget(c, pSpace, LVM_LV_KIND_VOLUME);
        } else if (Named(c, "iscsitrg")) {
            pSpace->spaceType = SPACE_TYPE_ISCSI;
            ParseTarget(c, pSpace, LVM_LV_KIND_ISCSI);
        }
    }
}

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
        ref = v.size() > 11 ? v.substr(11) : "";
    } else {
        pSpace->spaceType = SPACE_TYPE_ISCSI;
    }
    if (!Put(pSpace->szReference, sizeof(pSpace->szReference), ref))
        return false;
    memcpy(pSpace->szPoolPath, pSpace->szPath, sizeof(pSpace->szPoolPath));
    return true;
}

SPACE_INFO *ParseSpace(const xmlNode *node)
{
    SPACE_INFO *pSpace = VELMSpaceInfoAlloc();
    if (!pSpace) {
        VLOG_ERR("Failed to alloc for space name='%s'", (const char *)node->name);
        return nullptr;
    }
    for (const xmlAttr *a = node->properties; a; a = a->next) {
        bool ok = true;
        if (Is(a, "path"))
            ok = Put(pSpace->szPath, sizeof(pSpace->szPath), Value(a));
        else if (Is(a, "reference"))
            ok = SpaceReference(pSpace, Value(a));
        if (!ok) {
            VELMSpaceInfoListFree(pSpace);
            return nullptr;
        }
    }
    for (const xmlNode *c = node->children; c; c = c->next) {
        if (Named(c, "device"))
            ParseDevice(c, pSpace);
        else if (Named(c, "reference"))
            ParseReference(c, pSpace);
    }
    return pSpace;
}

int ParseDoc(xmlDoc *doc, const char *szPath, SPACE_INFO **ppList)
{
    xmlNode *root = xmlDocGetRootElement(doc);
    if (!root) {
        VLOG_ERR("Failed to get root node from %s\n", szPath);
        return -1;
    }
    if (!Named(root, "spaces")) {
        VLOG_ERR("Bad root tag name %s\n", (const char *)root->name);
        return -1;
    }
    int count = 0;
    for (const xmlNode *c = root->children; c; c = c->next) {
        if (!Named(c, "space"))
            continue;
        SPACE_INFO *pSpace = ParseSpace(c);
        if (!pSpace)
            continue;
        if (VELMSpaceInfoPush(ppList, pSpace) != 0) {
            VELMSpaceInfoListFree(pSpace);
            continue;
        }
        ++count;
    }
    return count;
}

}  // namespace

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
        if (!fd.Ok())
            return errno == ENOENT ? 0 : -1;
        std::unique_ptr<xmlDoc, void (*)(xmlDoc *)> doc(xmlReadFd(fd.Get(), file.c_str(), nullptr, 0),
                                                        xmlFreeDoc);
        if (!doc)
            VLOG_ERR("Failed to parse %s\n", szPath);
        else
            rc = ParseDoc(doc.get(), szPath, ppList);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
    }
    xmlCleanupParser();
    return rc;
}
