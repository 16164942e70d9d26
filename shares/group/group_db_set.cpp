// The three files of the group cache, their sources and the orders of their moves.
#include "group_db.hpp"

namespace velm {

namespace {

// Indexes into the tables below; kFiles comes last and so equals their length, 3.
enum { kName, kId, kDesc, kFiles };

constexpr CacheFile kGroupFiles[kFiles] = {
    {".name.3810", 0, false},
    {".id.3810", 1, false},
    {".desc.3810", 0, false},
};

// Entry i is the handle of kGroupFiles[i], so both tables must keep the order of the enum.
VLIB_BDB *VELMGROUPDB::*const kGroupMembers[kFiles] = {
    &VELMGROUPDB::pName,
    &VELMGROUPDB::pId,
    &VELMGROUPDB::pDesc,
};

constexpr int kGroupReopenOrder[kFiles] = {kName, kId, kDesc};
// Unlike the reopen order, the id file comes last here.
constexpr int kGroupMoveOrder[kFiles] = {kName, kDesc, kId};

constexpr CacheSource kGroupSources[] = {
    {kName, "/etc/group"},
    {kDesc, "/etc/group_desc"},
};

constexpr CacheSource kGroupListSources[] = {
    {kName, "/usr/velm/etc/private/ldap_group"},
};

// The values are positional and must follow the field order of CacheSet.
const CacheSet<VELMGROUPDB> kGroupSet = {
    VELM_GROUPDB_BASE,    VELM_GROUPDB_TMP_BASE, kFiles, kGroupFiles,   kGroupMembers,
    kGroupReopenOrder,    kGroupMoveOrder,       2,      kGroupSources, VELMGroupDBBuild,
    "VELMGroupDBRebuild", false,                 false,  false,         1,
    kGroupListSources,
};

}  // namespace

// The set has static storage, so the reference stays valid after return.
const CacheSet<VELMGROUPDB> &GroupCacheSet()
{
    return kGroupSet;
}

}  // namespace velm
