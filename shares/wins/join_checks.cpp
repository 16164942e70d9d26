// Checks on the values of a join and the controller-list walker.
#include <ctype.h>
#include <fcntl.h>
#include <string.h>

#include "join_int.hpp"
#include "vlib/filelock.h"
#include "vlib/log.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"
#include "vlib/sectfile.h"

namespace velm {

// The closing 0 makes the table a C string, which strpbrk in JoinNetbiosNameValid needs to find
// the end of the set.
const char kWorkgroupBadChars[] = {0x3B, 0x3D, 0x22, 0x3E, 0x3C, 0x2A, 0x2B, 0x3A,
                                   0x5C, 0x7C, 0x3F, 0x2C, 0x5B, 0x5D, 0x2F, 0};

bool JoinTextClean(const char *szText)
{
    // The bytes are read as unsigned: where char is signed, UTF-8 bytes from 0x80 up would be
    // negative and be refused as control characters.
    for (const unsigned char *p = (const unsigned char *)szText; *p; p++) {
        if (*p < 0x20 || *p == 0x7F)
            return false;
    }
    return true;
}

static bool HostChar(char c, bool inList)
{
    // isalnum is undefined for negative values, hence the cast.
    return isalnum((unsigned char)c) || c == '.' || c == '-' || c == ':' ||
           (inList && (c == ',' || c == '*'));
}

bool JoinRealmValid(const char *szRealm)
{
    if (!szRealm || !*szRealm || *szRealm == '-')
        return false;
    for (const char *p = szRealm; *p; p++) {
        if (!HostChar(*p, false))
            return false;
    }
    return true;
}

bool JoinHostListValid(const char *szList)
{
    if (!szList)
        return false;
    bool entryStart = true;
    for (const char *p = szList; *p; p++) {
        // A '-' is refused at the start of an entry and allowed inside it: "dc-1" passes, "dc1,-x"
        // does not.
        if (!HostChar(*p, true) || (entryStart && *p == '-'))
            return false;
        entryStart = *p == ',';
    }
    return true;
}

bool JoinHostListUsable(const char *szList, std::string &out)
{
    out.clear();
    // A control character refuses the whole list, while a bad entry further down costs just that
    // entry.
    if (!szList || !JoinTextClean(szList)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return false;
    }
    const std::string list = szList;
    // Stepping past the comma, or past the end after the last entry, ends the loop.
    // "dc1,,bad_name,dc2" comes out as "dc1,dc2"; a list with no usable entry comes out empty and
    // still returns true.
    for (size_t start = 0; start <= list.size();) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos)
            comma = list.size();
        const std::string entry = list.substr(start, comma - start);
        start = comma + 1;
        if (entry.empty())
            continue;
        if (!JoinHostListValid(entry.c_str())) {
            VLOG_ERR("controller [%s] is no name or address: never used", entry.c_str());
            continue;
        }
        out += (out.empty() ? "" : ",") + entry;
    }
    return true;
}

bool JoinRecordUsable(const VELMWINJOIN &in, VELMWINJOIN &out)
{
    std::string list;
    // The terminator is looked for first, because the list check reads the field as a C string.
    if (!memchr(in.szPasswordServer, '\0', sizeof(in.szPasswordServer)) ||
        !JoinHostListUsable(in.szPasswordServer, list)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return false;
    }
    out = in;
    // The cleaned list fits the field: entries are only taken out and commas stand only between
    // those kept, so it is no longer than the original.
    memcpy(out.szPasswordServer, list.c_str(), list.size() + 1);
    return true;
}

bool JoinNetbiosNameValid(const char *szName)
{
    /* The file server trims a value and folds its runs of blanks: such a name would be
     * read as another workgroup than the one asked for. */
    const size_t len = szName ? strlen(szName) : 0;
    // The length test comes first: it stops a null or empty name before its first and last
    // characters are read.
    return len > 0 && *szName != '-' && *szName != ' ' && szName[len - 1] != ' ' &&
           !strstr(szName, "  ") && JoinTextClean(szName) && !strpbrk(szName, kWorkgroupBadChars);
}

bool JoinUserValid(const char *szUser)
{
    // An empty account passes here; a null one does not.
    return szUser && *szUser != '-' && !strchr(szUser, '%') && JoinTextClean(szUser);
}

bool JoinRecordTerminated(const VELMWINJOIN &join)
{
    // memchr stays within each array, so this can run before any function that reads the fields as
    // C strings.
    return memchr(join.szPasswordServer, '\0', sizeof(join.szPasswordServer)) &&
           memchr(join.szDCIP, '\0', sizeof(join.szDCIP)) &&
           memchr(join.szRealm, '\0', sizeof(join.szRealm)) &&
           memchr(join.szNetbiosName, '\0', sizeof(join.szNetbiosName));
}

// "dc1:88,*,dc*2,:5" gives "dc1"; with bareStarOnly it gives "dc1" and "dc*2". The entry ":5" is
// empty once its colon is cut and is dropped.
std::vector<std::string> ControllerEntries(const char *szList, bool bareStarOnly)
{
    std::vector<std::string> entries;
    const std::string list = szList ? szList : "";
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string entry = list.substr(start, comma == std::string::npos ? std::string::npos
                                                                          : comma - start);
        // A start beyond the list's size ends the loop after the last entry.
        start = comma == std::string::npos ? list.size() + 1 : comma + 1;
        if (bareStarOnly ? entry == "*" : entry.find('*') != std::string::npos)
            continue;
        entry = entry.substr(0, entry.find(':'));
        if (!entry.empty())
            entries.push_back(entry);
    }
    return entries;
}

bool HashSet(HashPtr &hash, const char *szKey, const char *szValue)
{
    // The holder lets go of the map before the call, which may replace the pointer, and takes back
    // whatever p is afterwards. Keeping the old pointer could free a map that has moved.
    VLIB_SZHASH *p = hash.release();
    bool ok = VLIBCSzHashSetValue(&p, szKey, szValue) >= 0;
    hash.reset(p);
    return ok;
}

HashPtr SectionRead(const std::string &file, const char *szSection)
{
    VLIB_SZHASH *p = VLIBCSzHashAlloc(1024);
    if (!p) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return nullptr;
    }
    if (VLIBCFileGetSection(file.c_str(), szSection, &p) < 0) {
        // The map has no holder yet on this path, so it is freed by hand.
        VLIBCSzHashFree(p);
        return nullptr;
    }
    return HashPtr(p);
}

namespace {
// Process-wide state: Begin sets the pointer, Commit and Abort clear it, and JoinFileWrite chooses
// its way of writing by it.
VLIB_CHANGE_SET *gJoinChanges = nullptr;
// Outlives Commit and Abort, so the outcome can still be asked after the change has ended; the
// next Begin clears it.
bool gJoinChangesFailed = false;
}

bool JoinChangesFailed()
{
    return gJoinChangesFailed;
}

void JoinChangesFailedSet()
{
    // With no change running the flag becomes false, so a failed write on its own does not count
    // as a failed change.
    gJoinChangesFailed = gJoinChanges != nullptr;
}

VLIB_CHANGE_SET *JoinChanges()
{
    return gJoinChanges;
}

bool JoinChange::Begin()
{
    gJoinChangesFailed = false;
    // Begin belongs where no change is running, since the pointer is replaced without ending an
    // earlier one.
    gJoinChanges = VLIBCChangeSetBegin(vlib::rooted(kJoinJournal).c_str(),
                                       kLockDirectory | VLIB_FILE_LOCK_EX | VLIB_FILE_LOCK_NB, kLockDirectoryTimeout);
    if (!gJoinChanges)
        VLOG_ERR("cannot start the change of the join [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
    return gJoinChanges != nullptr;
}

int JoinChange::Commit()
{
    VLIB_CHANGE_SET *pSet = gJoinChanges;
    // Cleared before the commit, so the Abort in the destructor finds no change to put back.
    // Without a running change Commit returns -1.
    gJoinChanges = nullptr;
    return pSet ? VLIBCChangeSetCommit(pSet) : -1;
}

int JoinChange::Abort()
{
    VLIB_CHANGE_SET *pSet = gJoinChanges;
    gJoinChanges = nullptr;
    // After a Commit, or when Begin failed, the destructor still comes here and hands the library
    // a null pointer.
    return VLIBCChangeSetAbort(pSet);
}

int JoinFileWrite(const std::string &path, const std::string &text)
{
    if (!gJoinChanges)
        return vlib::ReplaceFile(path.c_str(), text);
    // The file is staged and applied at once, not at the commit. A failure of either step marks
    // the whole change as failed, which JoinChangesFailed then reports.
    if (VLIBCChangeSetStage(gJoinChanges, path.c_str(), text.data(), text.size(), -1) != 0 ||
        VLIBCChangeSetApply(gJoinChanges) != 0) {
        VLOG_ERR("cannot write %s as part of the join [0x%04X]", path.c_str(), VLIBCErrGet());
        JoinChangesFailedSet();
        return -1;
    }
    return 0;
}

int ToolOutputInto(const std::vector<std::string> &argv, const std::string &path)
{
    std::string out;
    int status = RunTool(argv, nullptr, -1, &out);
    // The file is written whatever the tool's status: a tool that prints half a list and exits 2
    // leaves an empty file and returns 2. A failed write hides the status behind -1.
    if (JoinFileWrite(path, status == 0 ? out : "") != 0)
        return -1;
    return status;
}

int ToolOutputFile(const std::string &path, bool append)
{
    // The caller owns the descriptor and has to close it. O_CLOEXEC keeps it from leaking into
    // programs started meanwhile; a copy made with dup2 for a tool's output does not carry that
    // flag.
    return open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC),
                0644);
}

}  // namespace velm
