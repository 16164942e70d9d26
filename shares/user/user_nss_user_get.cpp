// Users of the system's name service, read with buffers that double while too small.
#include <errno.h>

#include <vector>

#include "platform/clock.h"
#include "platform/nss.h"
#include "user_int.hpp"
#include "vlib/log.h"

namespace velm {

static constexpr size_t kNssFirstBuffer = 4096;
static constexpr size_t kNssMaxBuffer = 268435456;

/* Calls lookup(buffer) with a buffer doubled while it answers ERANGE. Its result, or
 * ERANGE when even the largest buffer is too small. */
template <typename Fn>
static int WithGrowingBuffer(std::vector<char> &buf, Fn lookup)
{
    for (size_t cb = kNssFirstBuffer;; cb *= 2) {
        buf.resize(cb);
        int ret = lookup(buf.data(), buf.size());
        if (ret != ERANGE || cb >= kNssMaxBuffer)
            return ret;
    }
}

int NssUserGet(const char *szName, uint32_t uid, PVELMUSER *ppUser)
{
    return NoThrow([&] {
        std::vector<char> pwBuf;
        struct passwd pw, *pPw = nullptr;
        int ret = WithGrowingBuffer(pwBuf, [&](char *p, size_t cb) {
            return szName ? PLATGetpwnam_r(szName, &pw, p, cb, &pPw)
                          : PLATGetpwuid_r(uid, &pw, p, cb, &pPw);
        });
        if (ret == ERANGE) {
            if (szName)
                VLOG_ERR("getpwnam_r failed. [%s]. Too many buffer needed.", szName);
            else
                VLOG_ERR("getpwuid_r failed. [%u]. Too many buffer needed.", uid);
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
            return -1;
        }
        if (ret != 0) {
            VLIB_ERR(VLIB_ERR_CHILD);
            return -1;
        }
        if (!pPw) {
            VLIB_ERR(VELM_ERR_USER_NOT_FOUND);
            return -1;
        }
        std::vector<char> spBuf;
        struct spwd sp, *pSp = nullptr;
        ret = WithGrowingBuffer(spBuf, [&](char *p, size_t cb) {
            return PLATGetspnam_r(pPw->pw_name, &sp, p, cb, &pSp);
        });
        if (ret == ERANGE) {
            VLOG_ERR("getspnam_r failed. [%s]. Too many buffer needed.", pPw->pw_name);
            pSp = nullptr;
        } else if (ret != 0 && ret != ENOENT) {
            /* A shadow look-up that failed is no account without shadow data: that one
             * never expires. */
            errno = ret;
            VLOG_ERR("getspnam_r failed. [%s]. errno=%d/%m", pPw->pw_name, ret);
            VLIB_ERR(VLIB_ERR_CHILD);
            return -1;
        } else if (ret != 0) {
            pSp = nullptr;
        }
        const char *szPasswd = "";
        int32_t expire = -1, cannotChg = 0;
        if (pSp) {
            szPasswd = pSp->sp_pwdp ? pSp->sp_pwdp : "";
            expire = (int32_t)pSp->sp_expire;
            cannotChg = (long)(PLATTimeNow() / 86400) - pSp->sp_lstchg < pSp->sp_min ? 1 : 0;
        }
        return VELMUserAlloc(ppUser, pPw->pw_name, szPasswd, pPw->pw_uid, pPw->pw_gid,
                             pPw->pw_gecos, pPw->pw_dir, pPw->pw_shell, expire, cannotChg,
                             nullptr);
    });
}

}  // namespace velm
