#include <stdio.h>
#include <string.h>

#include <new>
#include <string>

#include "nfs_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"

namespace {

/* The path is the folder's or one below it, by whole components. */
bool Within(const std::string &path, const std::string &folder)
{
    return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

/* Whether every folder at or below oldPath that has lines keeps a path the rules can hold
 * below newPath: one longer could be neither read nor removed afterwards. */
bool MovedPathsFit(const std::string &text, const std::string &oldPath, const std::string &newPath)
{
    bool fit = true;
    velm::NfsTableLines(text, [&](std::string_view, const std::string *pPath, size_t) {
        if (pPath && Within(*pPath, oldPath))
            fit = fit && velm::NfsPathOk((newPath + pPath->substr(oldPath.size())).c_str());
    });
    return fit;
}

/* The lines of the folder at szOld (and, with below, of the folders below it), each as it
 * was written but for its path, which names the same folder below szNew (or is key). */
std::string Moved(const std::string &text, const std::string &oldPath, const std::string &newPath, bool below,
                  const std::string *pKey)
{
    std::string out;
    velm::NfsTableLines(text, [&](std::string_view line, const std::string *pPath, size_t end) {
        if (!pPath || !(below ? Within(*pPath, oldPath) : *pPath == oldPath))
            return;
        const std::string path = pKey ? *pKey : newPath + pPath->substr(oldPath.size());
        out += "\n" + velm::NfsPathEscaped(path.c_str());
        out += line.substr(end);
    });
    return out;
}

/* The table with what stood at the two keys (and, with below, below them) replaced by the
 * moved lines. */
int TableMove(const char *szTable, const std::string &oldKey, const std::string &newKey, bool below,
              const std::string &moved)
{
    std::string text;
    struct stat st;
    bool exists = false;
    if (!velm::NfsTableRead(szTable, text, st, exists))
        return -1;
    const std::string kept = velm::NfsLinesKept(text, [&](const std::string &path) {
        return below ? Within(path, oldKey) || Within(path, newKey) : path == oldKey || path == newKey;
    });
    if (!exists && moved.empty())
        return 0;
    if (vlib::ReplaceFile(szTable, kept + moved) != 0) {
        VLOG_ERR("failed to rename a temporary file to %s, errno=%s", szTable, strerror(errno));
        return -1;
    }
    return 0;
}

/* The entries of the old path, and of the folders below it, go to the new one, each line as
 * it was written (options this writer does not render, such as all_squash and anonymous
 * ids, kept); whatever stood at or below the new path goes: the folder there is exported
 * only as the moved lines say. The exports map follows the export table. */
int ChangePath(const char *szTable, const char *szOld, const char *szNew)
{
    velm::NfsTableLock lock;
    if (!lock.Held())
        return -1;
    const std::string table = vlib::rooted(VELM_NFS_EXPORTS);
    std::string text;
    struct stat st;
    bool exists = false;
    if (!velm::NfsTableRead(szTable, text, st, exists)) {
        VLOG_ERR("Failed to get NFS rule by %s", szOld);
        return -1;
    }
    if (!MovedPathsFit(text, szOld, szNew)) {
        VLOG_ERR("A folder below %s would have too long a path below %s", szOld, szNew);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    int rc = TableMove(table.c_str(), szOld, szNew, true, Moved(text, szOld, szNew, true, nullptr));
    if (rc == 0 && velm::NfsMapKeeps(szOld)) {
        std::string oldKey, newKey;
        rc = velm::NfsMapKey(szOld, oldKey) == 0 && velm::NfsMapKey(szNew, newKey) == 0 ? 0 : -1;
        /* A disk's key names one folder of it: only that folder's lines are filed under it. */
        const bool paths = rc == 0 && oldKey[0] == '/';
        if (rc == 0)
            rc = TableMove(vlib::rooted(VELM_NFS_EXPORTS_MAP).c_str(), oldKey, newKey, paths,
                           Moved(text, szOld, szNew, paths, paths ? nullptr : &newKey));
    }
    if (rc < 0)
        VLOG_ERR("Failed to set path NFS rule from %s to %s", szOld, szNew);
    return lock.Release() == 0 ? rc : -1;
}

}  // namespace

int VELMNFSRuleChangePath(const char *szTable, const char *szOldPath, const char *szNewPath)
{
    if (!szTable || !velm::NfsPathOk(szOldPath) || !velm::NfsPathOk(szNewPath)) {
        VLOG_ERR("Bad Parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    try {
        return ChangePath(szTable, szOldPath, szNewPath);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
