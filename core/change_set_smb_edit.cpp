/*
 * Fits the SMB section reader and editor to the shared key editor. ChangeSetSmbEdit passes the
 * table below with the section name as the place, and the roll-back finds the same table by its
 * tag.
 */
#include <string>
#include <string_view>
#include <vector>

#include "change_set_int.hpp"
#include "vlib/changeset_smb.hpp"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

bool AnySection(const std::string &)
{
    return true;
}

// The key list goes unused: the section is read without it, and SharedKeyFind picks out keys by
// folded name.
int SectionRead(const std::string &file, const std::string &section, const std::vector<std::string> &,
                std::vector<vlib::SmbSetting> &now)
{
    return vlib::SmbSectionRead(file.c_str(), section.c_str(), now);
}

int SectionEdit(const std::string &file, const std::string &section, const std::vector<vlib::SmbChange> &changes)
{
    return vlib::SmbSectionEdit(file.c_str(), section.c_str(), changes);
}

bool ValueWritable(const std::string &, std::string_view value)
{
    return vlib::SmbValueWritable(value);
}

}  // namespace

// AddRecord matches this tag against a record's first field, so changing it would make existing
// journals unreadable.
const vlib::SharedKeys vlib::kSmbSectionKeys = {"S", AnySection, SectionRead, SectionEdit, vlib::SmbNameFold,
                                                ValueWritable};

int vlib::ChangeSetSmbEdit(VLIB_CHANGE_SET *pSet, const char *szFile, const char *szSection,
                           unsigned int lockRequest, int timeoutSec, const std::vector<SmbChange> &changes)
{
    VLIB_CHECK_ARG(nullptr != pSet, -1);
    VLIB_CHECK_ARG(nullptr != szFile, -1);
    VLIB_CHECK_ARG(nullptr != szSection, -1);
    return ChangeSetKeysEdit(*pSet, kSmbSectionKeys, szFile, szSection, lockRequest, timeoutSec, changes);
}
