// Rewrites an export table for one folder: every other entry copied in order, the
// folder's entries replaced by the list's rules.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "nfs_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/rewrite.hpp"

namespace {

/* The folder an entry line of the table names, as the NFS server reads it: the first word
 * (a double-quoted one may hold blanks), "\ooo" escapes decoded; *pEnd is where the word
 * ends. False for a line that names none (blank, comment). */
bool LinePath(std::string_view line, std::string &path, size_t *pEnd = nullptr)
{
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string_view::npos || line[i] == '#')
        return false;
    path.clear();
    bool quoted = false;
    for (; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\n')) {
            break;
        } else if (c == '\\' && i + 3 < line.size() && line[i + 1] >= '0' && line[i + 1] <= '3' &&
                   line[i + 2] >= '0' && line[i + 2] <= '7' && line[i + 3] >= '0' && line[i + 3] <= '7') {
            path += (char)((line[i + 1] - '0') * 64 + (line[i + 2] - '0') * 8 + (line[i + 3] - '0'));
            i += 3;
        } else {
            path += c;
        }
    }
    if (pEnd)
        *pEnd = i;
    return true;
}

}  // namespace

bool velm::NfsTableRead(const char *szTable, std::string &text, struct stat &st, bool &exists)
{
    vlib::FilePtr fp(fopen(szTable, "re"));
    exists = fp != nullptr;
    if (!fp) {
        if (errno == ENOENT)
            return true;
        VLOG_ERR("%s NOT found, errno=%s", szTable, strerror(errno));
        VLIB_ERR(VLIB_ERR_OPEN);
        return false;
    }
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), fp.get())) > 0)
        text.append(buf, n);
    if (ferror(fp.get()) || fstat(fileno(fp.get()), &st) != 0) {
        VLOG_ERR("%s NOT found, errno=%s", szTable, strerror(errno));
        VLIB_ERR(VLIB_ERR_READ);
        return false;
    }
    return true;
}

void velm::NfsTableLines(std::string_view text,
                         const std::function<void(std::string_view line, const std::string *pPath, size_t end)> &fn)
{
    std::string path;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = pos;
        for (;;) {
            size_t nl = text.find('\n', end);
            if (nl == std::string_view::npos) {
                end = text.size();
                break;
            }
            end = nl;
            if (nl == 0 || text[nl - 1] != '\\')
                break;
            end = nl + 1;
        }
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.find_first_not_of(" \t\r") == std::string_view::npos)
            continue;
        size_t wordEnd = 0;
        const bool named = LinePath(line, path, &wordEnd);
        fn(line, named ? &path : nullptr, wordEnd);
    }
}

std::string velm::NfsLinesKept(std::string_view text, const std::function<bool(const std::string &)> &dropped)
{
    std::string out;
    NfsTableLines(text, [&](std::string_view line, const std::string *pPath, size_t) {
        if (pPath && dropped(*pPath))
            return;
        out += '\n';
        out += line;
    });
    return out;
}

namespace {

bool WriteRules(const VELMNFSRULELIST *pList, const char *szKey, velm::ExportWriter &out)
{
    std::string path = szKey[0] == '/' ? pList->szPath : szKey;
    for (const VELMNFSEXTRULE *r = pList->pExtRule; r; r = r->pNext) {
        PLAT_EXPORTENT e;
        velm::EntryFromExtRule(*r, path, e);
        if (!out.Write(e))
            return false;
    }
    return true;
}

/* Under the table's lock for the whole read-change-write. */
int Rewrite(const char *szTable, const std::vector<std::string> &drop, const char *szKey,
            const VELMNFSRULELIST *pList)
{
    velm::ExportLib lib;
    if (!lib.Ok())
        return -1;
    std::string text;
    struct stat st;
    bool exists = false;
    if (!velm::NfsTableRead(szTable, text, st, exists))
        return -1;
    vlib::TempRewrite tmp(szTable);
    if (tmp.Open(exists ? &st : nullptr) < 0) {
        VLOG_ERR("failed to open %s, errno=%s", szTable, strerror(errno));
        return -1;
    }
    velm::ExportWriter out(tmp.Out());
    const std::string kept = velm::NfsLinesKept(
        text, [&](const std::string &path) { return std::find(drop.begin(), drop.end(), path) != drop.end(); });
    if (!vlib::WriteAll(tmp.Out(), kept) || (pList && !WriteRules(pList, szKey, out))) {
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    if (tmp.Commit() < 0) {
        VLOG_ERR("failed to rename a temporary file to %s, errno=%s", szTable, strerror(errno));
        return -1;
    }
    return 0;
}

/* The key, and the path written on the folder's line in its place, pass the table's
 * rules: clean volume paths (or, in the exports map, a disk key). */
bool WrittenPathOk(const char *szTable, const char *szKey, const VELMNFSRULELIST *pList)
{
    if (!velm::NfsKeyOk(szTable, szKey))
        return false;
    return szKey[0] != '/' || !pList ||
           (memchr(pList->szPath, '\0', sizeof(pList->szPath)) && velm::NfsPathOk(pList->szPath));
}

/* A client text is written as it stands, and privilege and insecure choose between two
 * options: a rule that could start another entry or option, or name a third value, is
 * refused before the table is touched. */
bool RuleOk(const VELMNFSEXTRULE &r)
{
    return memchr(r.szClient, '\0', sizeof(r.szClient)) && velm::NfsClientSafe(r.szClient) &&
           (r.privilege == VELM_NFS_READ_ONLY || r.privilege == VELM_NFS_READ_WRITE) &&
           (r.insecure == 0 || r.insecure == 1);
}

}  // namespace

int VELMNFSExtRuleSet(const char *szTable, const char *szKey, const VELMNFSRULELIST *pList)
{
    if (!szTable || !*szTable || !szKey) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (!WrittenPathOk(szTable, szKey, pList)) {
        VLOG_ERR("Bad paramters: szTarget=%s", szKey);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    for (const VELMNFSEXTRULE *r = pList ? pList->pExtRule : nullptr; r; r = r->pNext) {
        if (!RuleOk(*r)) {
            VLOG_ERR("Bad paramters: client of %s", szKey);
            VLIB_ERR(VLIB_ERR_BAD_PARAM);
            return -1;
        }
    }
    try {
        return velm::NfsTableRewrite(szTable, {szKey}, szKey, pList);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}

int velm::NfsTableRewrite(const char *szTable, const std::vector<std::string> &drop, const char *szKey,
                          const VELMNFSRULELIST *pList)
{
    NfsTableLock lock;
    if (!lock.Held())
        return -1;
    int rc = Rewrite(szTable, drop, szKey, pList);
    return lock.Release() == 0 ? rc : -1;
}
