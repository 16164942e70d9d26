// The six files of the user cache, their sources and the orders of their moves.
#include "user_db.hpp"

namespace velm {

namespace {

enum { kName, kUid, kSmb, kMisc, kShadow, kAppPriv, kFiles };

constexpr CacheFile kUserFiles[kFiles] = {
    {".name.3810", 0, false},  {".uid.3810", 1, false},    {".smb.3810", 0, true},
    {".misc.3810", 0, false},  {".shadow.3810", 0, true},  {".appprivilege.3810", 0, false},
};

VLIB_BDB *VELMUSERDB::*const kUserMembers[kFiles] = {
    &VELMUSERDB::pName, &VELMUSERDB::pUid,    &VELMUSERDB::pSmb,
    &VELMUSERDB::pMisc, &VELMUSERDB::pShadow, &VELMUSERDB::pAppPriv,
};

constexpr int kUserMoveOrder[kFiles] = {kName, kMisc, kShadow, kSmb, kUid, kAppPriv};

/* The smbpasswd file is compared too: a password change writes it after /etc/shadow, and a
 * set built in between would keep the old hash for good. */
constexpr CacheSource kUserSources[] = {
    {kName, "/etc/passwd"},
    {kMisc, "/etc/velmuser.conf"},
    {kShadow, "/etc/shadow"},
    {kSmb, "/usr/velm/etc/private/smbpasswd"},
    {kAppPriv, "/etc/velmappprivilege.conf"},
};

constexpr CacheSource kUserListSources[] = {
    {kName, "/usr/velm/etc/private/ldap_user"},
};

const CacheSet<VELMUSERDB> kUserSet = {
    VELM_USERDB_BASE,   VELM_USERDB_TMP_BASE, kFiles, kUserFiles, kUserMembers,
    kUserMoveOrder,     kUserMoveOrder,       5,      kUserSources, VELMUserDBBuild,
    "VELMUserDBRebuild", true,                true,   true,         1,
    kUserListSources,
};

}  // namespace

const CacheSet<VELMUSERDB> &UserCacheSet()
{
    return kUserSet;
}

}  // namespace velm
