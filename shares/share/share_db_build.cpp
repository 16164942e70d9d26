// The share database built from smb.conf as the file server reads it: its logical lines
// (continued lines joined, runs of blanks folded), every header of a name one section (the
// settings of a later one replacing the earlier), parameters before the first header the
// global section's, and each parameter by its name whatever its letter case, blanks or
// synonym. A section that cannot be stored fails the whole build: a database without it
// would list fewer shares than the file holds, and a regeneration would drop it.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "share_int.hpp"
#include "vlib/log.h"
#include "vlib/smbconf.hpp"
#include "vlib/strtrim.h"

namespace {

/* One section of the file, with every header of its name. */
struct Section {
    std::string name;  // as its first header spells it
    int type = VELM_SECTION_SHARE;
    std::vector<std::string> lines;                            // reserved: its lines, trimmed
    std::vector<std::pair<std::string, std::string>> settings;  // share: key, last value
};

/* The parameter names the record is read from, as spelled for ShareAllocFromConf, and the
 * file server's synonyms of them. */
const std::map<std::string, std::string> &RecordKeys()
{
    static const std::map<std::string, std::string> keys = [] {
        std::map<std::string, std::string> k;
        for (const char *key : {"path", "comment", "forbidden", "invalid users", "write list",
                                "read list", "guest ok", "writeable", "browseable", "encryption",
                                "autodecrypt", "lenEncKey"})
            k[vlib::SmbNameFold(key)] = key;
        for (const auto &b : velm::kShareStatusKeys)
            k[vlib::SmbNameFold(b.key)] = b.key;
        for (const auto &f : velm::kShareFtpKeys)
            k[vlib::SmbNameFold(f.key)] = f.key;
        k["directory"] = "path";
        k["public"] = "guest ok";
        k["writable"] = k["writeok"] = "writeable";
        k["browsable"] = "browseable";
        return k;
    }();
    return keys;
}

/* A value as the file server uses it: one pair of double quotes around it dropped. */
std::string Unquoted(const std::string &value)
{
    std::string out = value;
    VLIBCStrTrimSpace(out.data(), nullptr);
    out.resize(strlen(out.c_str()));
    return out;
}

/* A parameter of a share under the name the record reads it by: "read only" is
 * "writeable" inverted, so that the last of them given wins, as in the file server. */
std::pair<std::string, std::string> RecordSetting(const vlib::SmbLine &line)
{
    const std::string folded = vlib::SmbNameFold(line.name);
    const std::string value = Unquoted(line.value);
    if (folded == "readonly") {
        const int b = velm::ShareBoolParse(value.c_str());
        return {"writeable", b < 0 ? value : b ? "no" : "yes"};
    }
    const auto &keys = RecordKeys();
    const auto it = keys.find(folded);
    return {it == keys.end() ? line.name : it->second, value};
}

void Set(Section &s, std::pair<std::string, std::string> setting)
{
    for (auto &have : s.settings) {
        if (have.first == setting.first) {
            have.second = std::move(setting.second);
            return;
        }
    }
    s.settings.push_back(std::move(setting));
}

/* The lines of a part of the file, each trimmed, as a reserved section keeps them. */
void PushTrimmed(std::string_view text, std::vector<std::string> &out)
{
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        std::string line(text.substr(0, nl));
        VLIBCStrTrimSpace(line.data(), nullptr);
        line.resize(strlen(line.c_str()));
        out.push_back(std::move(line));
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    }
}

/* The file's sections, in the order their names first stand. 0, or -1 with 0x4000 for a
 * file the server refuses. */
class Sections {
public:
    std::vector<Section> all;

    Section &Open(std::string name)
    {
        const bool global = vlib::SmbSectionIs(name, "global");
        const std::string key = global ? "global" : vlib::SmbNameFold(name);
        const auto it = index_.find(key);
        if (it != index_.end())
            return all[it->second];
        index_[key] = all.size();
        Section s;
        s.type = global ? VELM_SECTION_RESERVED : VELMShareSectionTypeGet(name.c_str());
        s.name = std::move(name);
        if (s.type == VELM_SECTION_RESERVED)
            s.lines.push_back(s.name);
        all.push_back(std::move(s));
        return all.back();
    }

private:
    std::map<std::string, size_t> index_;
};

/* A section that cannot be stored as it stands names itself and its fault in the log
 * and fails the build with 0x4000 (smb.conf holds what the system cannot keep), until
 * it is mended. A repeated name is the exception: the first section of a name is the share.
 * 0 / -1. */
int Unstorable(const char *szName, const char *szWhy, int code)
{
    if (code == VELM_ERR_SHARE_EXISTS) {
        VLOG_ERR("section [%s] of smb.conf repeats a share's name, velmerr=0x%04X", szName, code);
        return 0;
    }
    VLOG_ERR("section [%s] of smb.conf cannot be stored: %s, velmerr=0x%04X; no share is read "
             "or written until it is mended",
             szName, szWhy, code);
    VLIB_ERR(VLIB_ERR_MALFORMED);
    return -1;
}

/* A reserved section keeps its lines as written, and more is written after them: a last
 * line that goes on (a backslash at its end) would take in the next section's header. */
constexpr const char kJoinsNext[] = "its last line ends in a backslash and would join the line written after it";

int Collect(std::string_view text, Sections &out)
{
    Section *cur = nullptr;
    int lineNo = 1;
    for (const vlib::SmbLine &line : vlib::SmbConfLines(text)) {
        const std::string_view raw = text.substr(line.begin, line.end - line.begin);
        const int at = lineNo;
        for (char c : raw)
            lineNo += c == '\n';
        switch (line.kind) {
        case vlib::SmbLine::Kind::Broken:
            VLOG_ERR("line %d of smb.conf is one the file server refuses the file for "
                     "(a header without ']', a setting without a name), velmerr=0x%04X",
                     at, VLIB_ERR_MALFORMED);
            VLIB_ERR(VLIB_ERR_MALFORMED);
            return -1;
        case vlib::SmbLine::Kind::Section:
            cur = &out.Open(line.name);
            continue;
        case vlib::SmbLine::Kind::Param:
            /* A setting before the first header is a global one. */
            if (!cur) {
                if (line.open)
                    return Unstorable("global", kJoinsNext, VLIB_ERR_BAD_PARAM);
                PushTrimmed(raw, out.Open("global").lines);
                continue;
            }
            break;
        default:
            if (!cur)
                continue;
            break;
        }
        if (cur->type == VELM_SECTION_RESERVED && line.open)
            return Unstorable(cur->name.c_str(), kJoinsNext, VLIB_ERR_BAD_PARAM);
        if (cur->type == VELM_SECTION_RESERVED)
            PushTrimmed(raw, cur->lines);
        else if (line.kind == vlib::SmbLine::Kind::Param)
            Set(*cur, RecordSetting(line));
        else if (line.kind == vlib::SmbLine::Kind::Skipped)
            /* The file server skips such a line too; the share keeps its other keys. */
            VLOG_ERR("line %d of section [%s] is no setting, skipped.", at, cur->name.c_str());
    }
    return 0;
}

/* 0 when stored (or a repeated name); -1 when the section or the system failed. The list
 * and the hash grow, so they are the caller's own pointers; what the lists are resolved
 * with is the build's, opened and read once for all its shares. */
int Store(PVELMSHAREDB pDb, const Section &s, PVLIB_SZLIST &pLines, PVLIB_SZHASH &pKeys,
          velm::ShareLists &lists)
{
    if (s.name.size() >= velm::kSectionNameMax)
        return Unstorable(s.name.c_str(), "the name is too long", VLIB_ERR_BUFFER_SMALL);
    VLIBCSzListReset(pLines);
    VLIBCSzHashClear(pKeys);
    bool ok = true;
    for (const std::string &line : s.lines)
        ok = ok && VLIBCSzListPush(&pLines, line.c_str()) >= 0;
    for (const auto &[key, value] : s.settings)
        ok = ok && VLIBCSzHashSetValue(&pKeys, key.c_str(), value.c_str()) >= 0;
    if (!ok) {
        VLOG_ERR("Failed to set section data. section[%s], velmerr=0x%04X", s.name.c_str(),
                 VLIBCErrGet());
        return -1;
    }
    if (velm::ShareDBStoreSection(pDb, pLines, pKeys, s.name.c_str(), s.type, lists) == 0)
        return 0;
    const int code = VLIBCErrGet();
    VLOG_ERR("ShareDBSetOne() failed! velmerr=0x%04X", code);
    const char *why = s.type == VELM_SECTION_SHARE ? velm::ShareSectionFault(code) : nullptr;
    return why ? Unstorable(s.name.c_str(), why, code) : -1;
}

/* The whole text of the file. 0 / -1 (0x0A00). */
int ReadAll(FILE *fp, std::string &text)
{
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), fp)) > 0)
        text.append(buf, n);
    if (ferror(fp)) {
        VLOG_ERR("Fail to read the end of the file. errno=%d/%m", errno);
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    return 0;
}

}  // namespace

int VELMShareDBBuild(FILE *fpConf, PVELMSHAREDB pDb)
{
    if (!fpConf || !pDb || !pDb->pDb) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::NoThrow([&] {
        /* Any failure fails the whole build, which would otherwise stand as the current,
         * emptier database. */
        std::string text;
        Sections sections;
        if (ReadAll(fpConf, text) != 0 || Collect(text, sections) != 0)
            return -1;
        PVLIB_SZLIST pLines = VLIBCSzListAlloc(512);
        PVLIB_SZHASH pKeys = VLIBCSzHashAlloc(1024);
        int ret = pLines && pKeys ? 0 : -1;
        if (ret != 0)
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
        velm::ShareLists lists;
        for (size_t i = 0; ret == 0 && i < sections.all.size(); i++)
            ret = Store(pDb, sections.all[i], pLines, pKeys, lists);
        VLIBCSzListFree(pLines);
        VLIBCSzHashFree(pKeys);
        if (ret != 0)
            return -1;
        struct stat st;
        if (fstat(fileno(fpConf), &st) != 0) {
            VLOG_ERR("fstat() failed!! errno=%d/%m", errno);
            VLIB_ERR(VLIB_ERR_STAT);
            return -1;
        }
        if (velm::ShareDBConfStamp(pDb->pDb, st) != 0) {
            VLOG_ERR("VLIBCBdbConfSyncTimeSet() failed!! velmerr=0x%04X", VLIBCErrGet());
            return -1;
        }
        return 0;
    });
}
