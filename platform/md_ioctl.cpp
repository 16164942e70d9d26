/*
 * Answers the md requests on an array's descriptor. PlatMdIoctl lets KindOf choose the road: a
 * real device goes to RealRequest and the kernel, a simulated one to SimRequest. The latter loads
 * the array's settings, applies any failure they ask for, and only then fills the caller's buffer.
 */
#include <errno.h>
#include <string.h>
#include <sys/ioctl.h>

#include <string>

#include "md_sim.hpp"
#include "platform/md.h"

namespace {

int Fail(int err)
{
    errno = err;
    return -1;
}

int RealRequest(int fd, unsigned long request, void *pArg)
{
    // Only listed requests reach the kernel; any other ends in ENOTTY below.
    if (request == GET_ARRAY_INFO || request == BLKGETSIZE64)
        return ioctl(fd, request, pArg);
#ifdef VELM_APPLIANCE_KERNEL
    if (request == PLAT_MD_STATUS || request == PLAT_MD_SYNC_STATUS)
        return ioctl(fd, request, pArg);
#endif
    // Another kernel's md driver does not know the appliance's private requests.
    return Fail(ENOTTY);
}

// The name completes a settings key, so "errno.size" governs BLKGETSIZE64. Null marks a request
// the simulation does not know.
const char *RequestName(unsigned long request)
{
    if (request == GET_ARRAY_INFO)
        return "info";
    if (request == BLKGETSIZE64)
        return "size";
    if (request == PLAT_MD_STATUS)
        return "status";
    if (request == PLAT_MD_SYNC_STATUS)
        return "sync";
    return nullptr;
}

void FillArrayInfo(const platmd::Settings &s, int number, mdu_array_info_t *p)
{
    memset(p, 0, sizeof(*p));
    p->major_version = (int)s.Int("major_version");
    p->minor_version = (int)s.Int("minor_version");
    p->patch_version = (int)s.Int("patch_version");
    p->ctime = (unsigned)s.Unsigned("ctime");
    p->level = (int)s.Int("level");
    p->size = (int)s.Int("size");
    p->nr_disks = (int)s.Int("nr_disks");
    p->raid_disks = (int)s.Int("raid_disks");
    // Without a setting of its own, the minor is the array's number.
    p->md_minor = (int)s.Int("md_minor", number);
    p->not_persistent = (int)s.Int("not_persistent");
    p->utime = (unsigned)s.Unsigned("utime");
    p->state = (int)s.Int("state");
    p->active_disks = (int)s.Int("active_disks");
    p->working_disks = (int)s.Int("working_disks");
    p->failed_disks = (int)s.Int("failed_disks");
    p->spare_disks = (int)s.Int("spare_disks");
    p->layout = (int)s.Int("layout");
    p->chunk_size = (int)s.Int("chunk_size");
}

void FillSync(const platmd::Settings &s, PLAT_MD_SYNC *p)
{
    // sscanf leaves unmatched words alone, so "1 500" gives syncing 1, done 500 and total 0.
    unsigned long long w[3] = {0, 0, 0};
    auto it = s.values.find("sync");
    if (it != s.values.end())
        sscanf(it->second.c_str(), "%llu %llu %llu", &w[0], &w[1], &w[2]);
    p->ullSyncing = w[0];
    p->ullDone = w[1];
    p->ullTotal = w[2];
}

int SimRequest(int number, unsigned long request, void *pArg)
{
    const char *name = RequestName(request);
    if (!name)
        return Fail(ENOTTY);
    // Only GET_ARRAY_INFO calls NextReading; the other requests load the settings for the value
    // Readings returns.
    long reading = request == GET_ARRAY_INFO ? platmd::NextReading(number) : platmd::Readings(number);
    platmd::Settings s = platmd::Load(number, reading);
    // An array with settings but no "active" entry counts as active. This test comes before the
    // configured errors, so a stopped array answers ENODEV whatever they say.
    if (!s.exists || s.Int("active", 1) == 0)
        return Fail(ENODEV);
    int err = (int)s.Int(std::string("errno.") + name);
    // Zero or a negative value means no configured failure.
    if (err > 0)
        return Fail(err);
    // pArg must point to the type that belongs to the request, as nothing checks its size. The
    // final else can only be PLAT_MD_SYNC_STATUS, because RequestName has already turned unknown
    // requests away.
    if (request == GET_ARRAY_INFO)
        FillArrayInfo(s, number, (mdu_array_info_t *)pArg);
    else if (request == BLKGETSIZE64)
        *(uint64_t *)pArg = s.Unsigned("bytes");
    else if (request == PLAT_MD_STATUS)
        *(int32_t *)pArg = (int32_t)s.Int("status");
    else
        FillSync(s, (PLAT_MD_SYNC *)pArg);
    return 0;
}

}  // namespace

int PlatMdIoctl(int fd, unsigned long request, void *pArg)
{
    if (!pArg)
        return Fail(EFAULT);
    int number = -1;
    switch (platmd::KindOf(fd, number)) {
    case platmd::Kind::Real:
        return RealRequest(fd, request, pArg);
    case platmd::Kind::Simulated:
        return SimRequest(number, request, pArg);
    // errno is not set here, so the caller sees what KindOf left in it.
    case platmd::Kind::Bad:
        return -1;
    default:
        return Fail(ENOTTY);
    }
}
