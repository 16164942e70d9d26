/*
 * Fake layer operations for three rows, HA, SNAPSHOT_ORG and FCACHE, built from one template so
 * that each row has its own plain function pointers. An operation turns its input into a line of
 * text and passes it to the current recorder, which logs it, saves the status file if the line is
 * a stack operation, and returns the scripted or default reply. The row functions have no context
 * argument, so they reach the recorder through a file-wide pointer: a recorder has to be alive
 * whenever the table is called.
 */
#include "vspace_recording.hpp"

#include <stdio.h>
#include <string.h>

#include "../../../storage/vspace/vspace_op_int.hpp"

namespace velmtest {

namespace {

// The arrays below are indexed by the row number R of the template, so their order has to stay the
// same.
constexpr const char *kNames[3] = {"HA", "SNAPSHOT_ORG", "FCACHE"};
constexpr int kTypes[3] = {VSPACE_TYPE_HA, VSPACE_TYPE_SNAPSHOT_ORG, VSPACE_TYPE_FCACHE};
constexpr const char *kDevs[3] = {"/dev/drbd2", "/dev/mapper/vol1-origin", "/dev/mapper/cachedev_1"};
VSpaceConf gLists[3] = {{"confs-HA"}, {"confs-SNAPSHOT_ORG"}, {"confs-FCACHE"}};
VSpaceConf gFound[3] = {{"conf-HA"}, {"conf-SNAPSHOT_ORG"}, {"conf-FCACHE"}};

// Set by the constructor and cleared by the destructor, so only one recorder may live at a time:
// destroying either of two would leave the pointer null.
VSpaceRecorder *gRecorder = nullptr;

// A null string is logged as "-", while an empty one stays empty, so the log tells them apart.
std::string Text(const char *sz)
{
    return sz ? sz : "-";
}

std::string ConfName(const void *p)
{
    return p ? static_cast<const VSpaceConf *>(p)->name : "-";
}

// Looks at the whole buffer, not just its first byte, so the caller must provide VSPACE_DEV_MAX
// readable bytes.
bool Cleared(const char *szOut)
{
    for (int i = 0; i < VSPACE_DEV_MAX; ++i)
        if (szOut[i])
            return false;
    return true;
}

template <int R>
struct Row {
    static std::string Op(const char *szOp) { return std::string(kNames[R]) + "." + szOp; }

    static int Device(const char *szOp, VSPACE_OP_INPUT *in, char *szOut)
    {
        VSpaceRecorder *rec = VSpaceRecorder::Current();
        // Has to run before the reply is written into the same buffer.
        if (!Cleared(szOut))
            rec->NoteDirty();
        std::string line = Op(szOp) + " " + Text(in->szDevice) + " conf=" + ConfName(in->pExtra);
        VSpaceReply r = rec->Answer(Op(szOp), line, 0);
        // A negative result leaves the buffer untouched. Otherwise an empty scripted device stands
        // for the row's own, e.g. /dev/drbd2 for HA.
        if (r.rc >= 0)
            snprintf(szOut, VSPACE_DEV_MAX, "%s", r.dev.empty() ? kDevs[R] : r.dev.c_str());
        return r.rc;
    }
    static int Create(VSPACE_OP_INPUT *in, char *szOut) { return Device("Create", in, szOut); }
    static int Load(VSPACE_OP_INPUT *in, char *szOut) { return Device("Load", in, szOut); }
    static int Delete(VSPACE_OP_INPUT *in)
    {
        // For Delete, pExtra is read as a device string, whereas Create and Load read it as a
        // configuration.
        std::string line = Op("Delete") + " " + Text(in->szDevice) + " under=" + Text((const char *)in->pExtra);
        return VSpaceRecorder::Current()->Answer(Op("Delete"), line, 0).rc;
    }
    static int UnLoad(VSPACE_OP_INPUT *in)
    {
        return VSpaceRecorder::Current()->Answer(Op("UnLoad"), Op("UnLoad") + " " + Text(in->szDevice), 0).rc;
    }
    static int Change(VSPACE_CHANGE_INPUT *in)
    {
        std::string line = Op("Change") + " flags=" + std::to_string(in->flags) + " uuid=" + Text(in->szUuid) +
                           " raid=" + Text(in->szNewRaidUUID) + " ref=" + Text(in->szNewReference);
        return VSpaceRecorder::Current()->Answer(Op("Change"), line, 0).rc;
    }
    static int UpdateSize(VSPACE_RESIZE_INPUT *in)
    {
        std::string line = Op("UpdateSize") + " under=" + Text(in->szUnderDevice);
        return VSpaceRecorder::Current()->Answer(Op("UpdateSize"), line, 0).rc;
    }
    static int CanDo(VSPACE_CAN_DO_INPUT *in)
    {
        std::string line = Op("CanDo") + " type=" + std::to_string(in->spaceType) +
                           " action=" + std::to_string(in->action) + " flags=" + std::to_string(in->flags) +
                           " conf=" + ConfName(in->pConf);
        // The action is part of the reply key but not of the logged name: action 2 of FCACHE looks
        // up "FCACHE.CanDo.2" and logs "FCACHE.CanDo type=... action=2 ...". Unscripted, the
        // answer is 1.
        return VSpaceRecorder::Current()->Answer(Op("CanDo") + "." + std::to_string(in->action), line, 1).rc;
    }
    static int IsSupport() { return VSpaceRecorder::Current()->Answer(Op("IsSupport"), Op("IsSupport"), 1).rc; }
    static int ConfSearch(VSPACE_CONF_QUERY *in, void **ppFound)
    {
        std::string line = Op("ConfSearch") + " " + ConfName(in->pConfs);
        int rc = VSpaceRecorder::Current()->Answer(Op("ConfSearch"), line, 1).rc;
        // Any nonzero result, a negative one included, hands out the found configuration; on 0 the
        // caller's pointer is not written.
        if (rc)
            *ppFound = &gFound[R];
        return rc;
    }
    static void *ConfGet()
    {
        VSpaceRecorder *rec = VSpaceRecorder::Current();
        if (!rec->Answer(Op("ConfGet"), Op("ConfGet"), 1).rc)
            return nullptr;
        // Counted only when a list is really handed out, so a scripted 0 needs no matching
        // ConfFree.
        rec->ConfHandedOut(1);
        return &gLists[R];
    }
    static void ConfFree(void *p)
    {
        // Nothing is released, as the lists are static; only the count of live ones drops.
        VSpaceRecorder *rec = VSpaceRecorder::Current();
        rec->Answer(Op("ConfFree"), Op("ConfFree") + " " + ConfName(p), 0);
        rec->ConfHandedOut(-1);
    }

    // IsAlive, Init and the last slot have no caller in the library: left empty.
    static VSPACE_IMPLEMENT Entry(bool everySlot)
    {
        VSPACE_IMPLEMENT e{};
        e.type = kTypes[R];
        e.szName = kNames[R];
        e.pfnCreate = Create;
        e.pfnDelete = Delete;
        e.pfnLoad = Load;
        e.pfnUnLoad = UnLoad;
        // The condition groups as (everySlot || type matches) ? function : nullptr, here and in
        // the UpdateSize line.
        e.pfnChange = everySlot || kTypes[R] == VSPACE_TYPE_FCACHE ? Change : nullptr;
        e.pfnUpdateSize = everySlot || kTypes[R] != VSPACE_TYPE_FCACHE ? UpdateSize : nullptr;
        e.pfnCanDo = CanDo;
        e.pfnIsSupport = IsSupport;
        e.pfnConfSearch = ConfSearch;
        e.pfnConfGet = ConfGet;
        e.pfnConfFree = ConfFree;
        return e;
    }
};

bool IsStackOp(const std::string &line)
{
    // The leading dot and trailing space make the match exact: ".Load " does not match "HA.UnLoad
    // /dev/md2".
    for (const char *op : {".Create ", ".Delete ", ".Load ", ".UnLoad ", ".Change ", ".UpdateSize "})
        if (line.find(op) != std::string::npos)
            return true;
    return false;
}

}  // namespace

VSpaceRecorder::VSpaceRecorder(const Sandbox &sb) : sb_(sb)
{
    gRecorder = this;
}

VSpaceRecorder::~VSpaceRecorder()
{
    // Takes the table out before the pointer is cleared, since its functions use that pointer.
    velm::VSpaceImplementInstall(nullptr);
    gRecorder = nullptr;
}

VSpaceRecorder *VSpaceRecorder::Current()
{
    return gRecorder;
}

void VSpaceRecorder::Reply(const std::string &op, int rc, const std::string &dev)
{
    // A later reply for the same operation replaces the earlier one, and it answers every call
    // until replaced.
    replies_[op] = VSpaceReply{rc, dev};
}

VSpaceReply VSpaceRecorder::Answer(const std::string &op, const std::string &line, int defaultRc)
{
    calls_.push_back(line);
    // Saved under the same test that Ops() filters by, so StatusAtOp(n) belongs to Ops()[n],
    // counted from 0.
    if (IsStackOp(line))
        opStatus_.push_back(sb_.Read(kVSpaceStatus));
    auto it = replies_.find(op);
    return it != replies_.end() ? it->second : VSpaceReply{defaultRc, ""};
}

std::vector<std::string> VSpaceRecorder::Ops() const
{
    std::vector<std::string> ops;
    for (const std::string &line : calls_)
        if (IsStackOp(line))
            ops.push_back(line);
    return ops;
}

std::string VSpaceRecorder::StatusAtOp(size_t n) const
{
    return n < opStatus_.size() ? opStatus_[n] : "(no such call)";
}

void VSpaceRecorder::Clear()
{
    // Scripted replies, the dirty-buffer flag and the count of live lists are kept.
    calls_.clear();
    opStatus_.clear();
}

std::array<VSPACE_IMPLEMENT, 4> VSpaceRecorder::Table(bool everySlot)
{
    return {Row<0>::Entry(everySlot), Row<1>::Entry(everySlot), Row<2>::Entry(everySlot), VSPACE_IMPLEMENT{}};
}

void VSpaceRecorder::Install(const VSPACE_IMPLEMENT *pTable)
{
    velm::VSpaceImplementInstall(pTable);
}

VSpaceTestSpace::VSpaceTestSpace(const char *szRaidUuid)
{
    snprintf(space.szPath, sizeof(space.szPath), "/dev/md2");
    snprintf(space.szPoolPath, sizeof(space.szPoolPath), "/dev/md2");
    snprintf(space.szReference, sizeof(space.szReference), "/volume1");
    space.spaceType = SPACE_TYPE_VOLUME;
    space.devType = SPACE_DEV_MD;
    snprintf(raid.szPath, sizeof(raid.szPath), "/dev/md2");
    snprintf(raid.szUUID, sizeof(raid.szUUID), "%s", szRaidUuid);
    // The space points to the list and the list to the array inside this same object, so they are
    // valid only as long as it lives.
    list.pInfo = &raid;
    list.refCount = 1;
    space.pRaidList = &list;
}

}  // namespace velmtest
