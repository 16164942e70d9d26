// Status bits set on many shares as one change: every record stored, smb.conf and the maps
// written once, under the share writer's locks and change set; the share plugins are told of
// each share's change, outside the locks, as a save of that share tells them. A share its own
// save would refuse is left as it is and fails the result, the others changed.
#include <stdlib.h>

#include <memory>
#include <vector>

#include "share_set_int.hpp"
#include "vlib/log.h"

namespace velm::shareset {

namespace {

struct PluginDone {
    void operator()(PVELMSHAREPLUGIN p) const { SharePluginExit(p); }
};
struct RecordFree {
    void operator()(PVELMSHARE p) const { VELMShareFree(p); }
};
using Plugin = std::unique_ptr<VELMSHAREPLUGIN, PluginDone>;
using Record = std::unique_ptr<VELMSHARE, RecordFree>;

/* The first refusal's error, told when the rest of the shares changed. */
struct Refusal {
    bool any = false;
    int code = 0;
    const char *szFile = nullptr;
    int line = 0;
    void Note()
    {
        if (any)
            return;
        any = true;
        code = VLIBCErrGet();
        szFile = VLIBCErrFileGet();
        line = VLIBCErrLineGet();
    }
};

/* A share its own save would refuse (a path this system sets no share to, a volume that
 * cannot be written) is left as it is. */
bool Changeable(const VELMSHARE &share)
{
    if (PathIsCanonical(share.szPath, true) && ShareVolumeWritableCheck(share.szPath))
        return true;
    VLOG_ERR("share %s cannot be changed where it is (%s), left as it is", share.szName, share.szPath);
    return false;
}

/* The shares whose bits are not all set yet, each with its plugin context (the old record
 * and the new). 0 / -1 (a record that cannot be read). */
int Changes(const VLIB_SZLIST *pNames, unsigned bits, std::vector<Record> &news, std::vector<Plugin> &plugins,
            Refusal &refusal)
{
    velm::ShareReadSession session;
    if (!session.Open())
        return -1;
    for (int i = 0; i < pNames->nItem; i++) {
        PVELMSHARE pOld = nullptr;
        if (VELMShareDBGet(session.Db(), VLIBCSzListGet(pNames, i), &pOld) != 0) {
            VELMShareFree(pOld);
            return -1;
        }
        Record old(pOld);
        if ((old->status & bits) == bits)
            continue;
        if (!Changeable(*old)) {
            refusal.Note();
            continue;
        }
        news.emplace_back(VELMShareAlloc(old.get()));
        if (!news.back())
            return -1;
        news.back()->status |= bits;
        plugins.emplace_back(SharePluginInit(old.get(), news.back().get()));
        if (!plugins.back())
            return -1;
        old.release();
    }
    return 0;
}

/* Each share's record as it stands under the lock, with the bits, then smb.conf and the maps. */
int Store(PVELMSHAREDB pDb, const std::vector<Record> &news, unsigned bits)
{
    std::vector<Record> nows;
    for (const Record &r : news) {
        PVELMSHARE pNow = nullptr;
        if (VELMShareDBGet(pDb, r->szName, &pNow) != 0) {
            VELMShareFree(pNow);
            return -1;
        }
        nows.emplace_back(pNow);
        pNow->status |= bits;
        if (VELMShareDBSet(pDb, r->szName, pNow) != 0)
            return -1;
    }
    if (VELMShareDBDump(pDb) != 0)
        return -1;
    // The maps follow the records as they stand under the lock, not as read before it.
    for (const Record &now : nows)
        if (ShareMapsFollow(nullptr, *now) != 0)
            return -1;
    return 0;
}

int Locked(const std::vector<Record> &news, unsigned bits)
{
    SharePlaces places;
    if (!places.Held())
        return -1;
    velm::ShareLock lock(true);
    if (!lock.Held())
        return -1;
    PVELMSHAREDB pDb = VELMShareDBOpenDefault();
    if (!pDb) {
        velm::ShareDBOpenFailed();
        return -1;
    }
    // A failure puts smb.conf and the maps back as they were (the change is not committed).
    const int rc = Store(pDb, news, bits) == 0 && places.Commit() == 0 ? 0 : -1;
    VELMShareDBClose(pDb);
    return lock.Release() != 0 ? -1 : rc;
}

}  // namespace

int ShareStatusSetAll(const VLIB_SZLIST *pNames, unsigned bits)
{
    if (ShareCutOffCheck() != 0)
        return -1;
    std::vector<Record> news;
    std::vector<Plugin> plugins;
    Refusal refusal;
    if (Changes(pNames, bits, news, plugins, refusal) != 0)
        return -1;
    if (news.empty())
        return refusal.any ? -1 : 0;
    for (const Plugin &p : plugins)
        if (SharePluginAction(VLIB_PLUGIN_STAGE_PRE, p.get()) != 0)
            VLOG_ERR("Fail to execute share plugin (PRE)");
    const int rc = Locked(news, bits);
    {
        ErrKeep keep;
        for (const Plugin &p : plugins) {
            p->result = rc;
            if (SharePluginAction(VLIB_PLUGIN_STAGE_POST, p.get()) != 0)
                VLOG_ERR("Fail to execute share plugin (POST)");
        }
    }
    if (rc == 0 && refusal.any) {
        VLIBCErrSetEx(refusal.code, refusal.szFile, refusal.line);
        return -1;
    }
    return rc;
}

}  // namespace velm::shareset
