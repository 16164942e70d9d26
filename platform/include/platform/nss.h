/* The system's name service for accounts that the local files do not hold (domain and
 * directory users). On the appliance these are the C library's own calls. Under a
 * system root other than "/" (tests, the demo) the same records are parsed by the C
 * library's file readers from stand-in files under the root (NAME_SERVICE.md), with the
 * caller's buffer, so a buffer too small answers ERANGE as the real calls do. Results
 * are those of the C library: 0 (the record in *ppResult, or *ppResult null when there
 * is no such account), or an errno value. */
#ifndef PLATFORM_NSS_H
#define PLATFORM_NSS_H

#include <pwd.h>
#include <shadow.h>
#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

int PLATGetpwnam_r(const char *szName, struct passwd *pPwd, char *pBuf, size_t cbBuf,
                   struct passwd **ppResult);
int PLATGetpwuid_r(uid_t uid, struct passwd *pPwd, char *pBuf, size_t cbBuf,
                   struct passwd **ppResult);
int PLATGetspnam_r(const char *szName, struct spwd *pSp, char *pBuf, size_t cbBuf,
                   struct spwd **ppResult);

#ifdef __cplusplus
}
#endif

#endif
