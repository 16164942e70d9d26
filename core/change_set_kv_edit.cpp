/*
 * Journaled edits of key=value files, given to the shared key editor as a table of callbacks.
 * ChangeSetKeyValueEdit passes the line form, quoted or plain, in the slot where the SMB kind puts
 * a section name. ChangeSetKeysEdit then takes the lock, reads the old values through KeysRead,
 * journals them and writes through KeysEdit. The roll-back picks the same table by its tag and
 * takes the form from the journal, so old values return in the form the change used.
 */
#include <errno.h>
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "change_set_int.hpp"
#include "kvfile_internal.hpp"
#include "vlib/changeset_kv.hpp"
#include "vlib/error.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"

namespace {

constexpr char kQuoted[] = "quoted";
constexpr char kPlain[] = "plain";

bool FormValid(const std::string &form)
{
    return form == kQuoted || form == kPlain;
}

/* The value as VLIBCFileGetKeyValue reads it. 1 there, 0 absent, -1. */
int ValueRead(const std::string &file, const std::string &key, std::string &value)
{
    // The first call only asks for the size, which counts the ending NUL: abc gives 4, is read
    // into 4 bytes and cut to 3. A second result that differs from the first is a failure.
    int need = VLIBCFileGetKeyValue(file.c_str(), key.c_str(), nullptr, 0, 0);
    if (need <= 0)
        return need;
    value.assign((size_t)need, '\0');
    if (VLIBCFileGetKeyValue(file.c_str(), key.c_str(), value.data(), need, 0) != need)
        return -1;
    value.resize((size_t)need - 1);
    return 1;
}

int KeysRead(const std::string &file, const std::string &, const std::vector<std::string> &keys,
             std::vector<vlib::SmbSetting> &now)
{
    // A missing file counts as read with no keys: a 0 here would make EditLocked return before it
    // edits.
    struct stat st;
    if (lstat(file.c_str(), &st) != 0 && errno == ENOENT)
        return 1;
    for (const std::string &key : keys) {
        std::string value;
        int got = ValueRead(file, key, value);
        if (got < 0)
            return -1;
        if (got == 1)
            now.push_back({key, value});
    }
    return 1;
}

/* The value reads back as it is from a line of the form. */
bool ValueWritable(const std::string &form, std::string_view value)
{
    // The explicit length makes the search cover the NUL as well.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return false;
    if (form == kQuoted)
        return true;
    // Without quotes around it, an empty value, one with a blank at either end, or one wrapped in
    // its own quotes is refused; a lone quote mark passes.
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    return !value.empty() && !blank(value.front()) && !blank(value.back()) &&
           !(value.size() >= 2 && value.front() == '"' && value.back() == '"');
}

/* A key its readers find on the line the writer makes of it. */
bool KeyWritable(const std::string &key)
{
    return key.find('\0') == std::string::npos && vlib::KeyReadsBack(key.c_str());
}

int KeysEdit(const std::string &file, const std::string &form, const std::vector<vlib::SmbChange> &changes)
{
    // All changes are checked before the first write, so a bad one leaves the file untouched.
    for (const vlib::SmbChange &c : changes) {
        if (!FormValid(form) || !KeyWritable(c.key) || (!c.remove && !ValueWritable(form, c.value))) {
            VLIB_ERR(VLIB_ERR_BAD_PARAM);
            return -1;
        }
    }
    for (const vlib::SmbChange &c : changes) {
        int rc = c.remove ? VLIBCFileRemoveKey(file.c_str(), c.key.c_str())
                          : VLIBCFileSetKeyValue(file.c_str(), c.key.c_str(), c.value.c_str(),
                                                 form == kQuoted ? "%s=\"%s\"\n" : "%s=%s\n");
        if (rc < 0)
            return -1;
    }
    return 1;
}

std::string KeyAsIs(std::string_view key)
{
    return std::string(key);
}

}  // namespace

const vlib::SharedKeys vlib::kKeyValueKeys = {"K", FormValid, KeysRead, KeysEdit, KeyAsIs, ValueWritable};

int vlib::ChangeSetKeyValueEdit(VLIB_CHANGE_SET *pSet, const char *szFile, bool quoted, unsigned int lockRequest,
                                int timeoutSec, const std::vector<SmbChange> &changes)
{
    VLIB_CHECK_ARG(nullptr != pSet, -1);
    VLIB_CHECK_ARG(nullptr != szFile, -1);
    return ChangeSetKeysEdit(*pSet, kKeyValueKeys, szFile, quoted ? kQuoted : kPlain, lockRequest, timeoutSec,
                             changes);
}
