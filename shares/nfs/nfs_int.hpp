// Helpers of the NFS rule family: the export library while in use, the export-table
// writer and the conversions between entries and rules.
#ifndef VELM_NFS_INT_HPP
#define VELM_NFS_INT_HPP

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "velm/nfs.h"

extern void *gNFSDlHandle;

namespace velm {

/* The named lock "lock_exports": every writer of the NFS tables holds it for the whole
 * read-change-write. */
constexpr unsigned kLockExports = 0x200;

/* Holds "lock_exports" exclusive (5 seconds' wait at most; nested holds of this process
 * count) while it lives. */
class NfsTableLock {
public:
    NfsTableLock();
    ~NfsTableLock() { Release(); }
    NfsTableLock(const NfsTableLock &) = delete;
    NfsTableLock &operator=(const NfsTableLock &) = delete;
    bool Held() const { return held_; }
    /* 0, or -1 with 0x0500. */
    int Release();

private:
    bool held_ = false;
};

/* Rewrites a table under its lock: every line kept as it stands except the lines of the
 * folders in drop (compared exactly, as the server compares them), and the list's rules
 * (none: null) appended under the key. 0 / -1 (the table as it was). */
int NfsTableRewrite(const char *szTable, const std::vector<std::string> &drop, const char *szKey,
                    const VELMNFSRULELIST *pList);

/* The table's text ("" for a missing one, exists false): false (logged) when it cannot be
 * read. */
bool NfsTableRead(const char *szTable, std::string &text, struct stat &st, bool &exists);
/* Each line of a table's text (a line continued with a backslash with what follows it;
 * blank lines left out), with the folder it names as the NFS server reads it (null for a
 * comment) and where that first word ends in the line. */
void NfsTableLines(std::string_view text,
                   const std::function<void(std::string_view line, const std::string *pPath, size_t end)> &fn);
/* The table's lines as they stand but those of the folders dropped says, each begun by a
 * line end as the writer begins its own. */
std::string NfsLinesKept(std::string_view text, const std::function<bool(const std::string &)> &dropped);
/* A folder path as the tables write it (control bytes, blanks, '"', '#' and '\\' as
 * "\ooo"). */
std::string NfsPathEscaped(const char *szPath);

/* The export library loaded for one operation, unloaded when it goes. */
class ExportLib {
public:
    ExportLib() { ok_ = VELMNFSDlOpenFunc(&set, &get, &end) == 0; }
    ~ExportLib() { VELMNFSDlClose(); }
    ExportLib(const ExportLib &) = delete;
    ExportLib &operator=(const ExportLib &) = delete;
    bool Ok() const { return ok_; }
    PLAT_SETEXPORTENT_FN set = nullptr;
    PLAT_GETEXPORTENT_FN get = nullptr;
    PLAT_ENDEXPORTENT_FN end = nullptr;

private:
    bool ok_ = false;
};

/* Writes entries in the export-table text: each new path starts a line, entries of the
 * same path that follow each other share it. */
class ExportWriter {
public:
    explicit ExportWriter(FILE *fp) : fp_(fp) {}
    bool Write(const PLAT_EXPORTENT &entry);

private:
    FILE *fp_;
    std::string lastPath_;
    bool any_ = false;
};

/* The entry an extended rule stands for, at the given path. */
void EntryFromExtRule(const VELMNFSEXTRULE &rule, const std::string &path, PLAT_EXPORTENT &entry);
/* The extended rule an entry describes. */
void ExtRuleFromEntry(const PLAT_EXPORTENT &entry, VELMNFSEXTRULE &rule);

/* A client text that cannot add entries or options to the table. */
bool NfsClientSafe(const char *szClient);
bool NfsIsExportsMap(const char *szTable);
/* A folder path of the tables: a clean volume path (velm::VolumePathIsClean) that fits a
 * rule list. */
bool NfsPathOk(const char *szPath);
/* A key of the table: a folder path that passes NfsPathOk, or, in the exports map, a disk
 * key (a text that is not empty and is no path). */
bool NfsKeyOk(const char *szTable, const char *szKey);
/* True when the folder's rules are kept in the exports map too. */
bool NfsMapKeeps(const char *szPath);
/* The folder's key in the exports map: the path, or the disk's "GUID|N" / "GUID|". 0 / -1. */
int NfsMapKey(const char *szPath, std::string &key);

/* A new empty list for the path: null (0x0200, or 0x0D00 for a path too long). */
VELMNFSRULELIST *NfsListAlloc(const char *szPath);

/* Frees a chain of rules of either kind. */
template <typename T>
void NfsChainFree(T *p)
{
    while (p) {
        T *next = p->pNext;
        free(p);
        p = next;
    }
}

void NfsLogNoMemory();

/* A new list of To rules from a chain of From rules: the client copied, the rest by
 * fill(from, to). 0, or -1 with nothing left allocated. */
template <typename To, typename From, typename Fill>
int NfsMapChain(const char *szPath, const From *pFirst, VELMNFSRULELIST **ppOut, Fill fill)
{
    VELMNFSRULELIST *pOut = NfsListAlloc(szPath);
    if (!pOut)
        return -1;
    To *head = nullptr;
    To **tail = &head;
    for (const From *r = pFirst; r; r = r->pNext) {
        To *t = static_cast<To *>(calloc(1, sizeof(To)));
        if (!t) {
            NfsLogNoMemory();
            NfsChainFree(head);
            free(pOut);
            return -1;
        }
        memcpy(t->szClient, r->szClient, sizeof(t->szClient) - 1);
        fill(*r, *t);
        *tail = t;
        tail = &t->pNext;
    }
    if constexpr (std::is_same_v<To, VELMNFSEXTRULE>)
        pOut->pExtRule = head;
    else
        pOut->pRule = head;
    *ppOut = pOut;
    return 0;
}

}  // namespace velm

#endif
