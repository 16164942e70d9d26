/*
 * Copies attributes from one file to another. CopyAll opens the source for reading and the
 * destination for writing, picks the attributes the destination lacks and reads their values into
 * memory. AppendAttrs then adds the whole batch: it enlarges the table, shifts the existing
 * values, moves the fork and writes header and data once. VELMEASWriteToFd wraps this and turns a
 * failed allocation into an error return.
 */
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ea_int.hpp"
#include "vlib/error.h"

using namespace velm::ea;

/* One write of each rewrites the whole data area, which grows with every attribute: the
 * attributes are appended in one rewrite. */
int velm::ea::AppendAttrs(VELMEASTREAM *s, const std::vector<NewAttr> &attrs)
{
    VELMEASHEADER &h = s->header;
    uint64_t table = 0, values = 0;
    for (const NewAttr &a : attrs) {
        table += EntrySize((uint32_t)strlen(a.szName) + 1);
        values += a.value.size();
    }
    // Count and final size are checked for the whole batch before the table is touched.
    if (h.numAttrs + attrs.size() > UINT16_MAX || (uint64_t)h.dataStart + table + h.dataLength + values > UINT32_MAX) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    uint32_t oldFork = 0, forkLen = 0;
    if (EASRForkPosGet(s, &oldFork, &forkLen) != 0) {
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    // Only the shortfall is asked for: capacity 10 with 8 in use leaves room for 2, so 5 new
    // attributes ask for 3 more.
    const int room = s->capacity - h.numAttrs;
    if (room < (int)attrs.size() && VELMEASAllocEntry(s, (int)attrs.size() - room) != 0)
        return -1;
    std::string data(h.dataLength, '\0');
    if (h.dataLength && ReadAt(s->fd, data.data(), h.dataLength, h.dataStart) != (ssize_t)h.dataLength) {
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    const uint32_t start = h.dataStart + (uint32_t)table;
    // The values move once by the size of all new entries together, not once per attribute.
    for (int i = 0; i < h.numAttrs; i++)
        s->pEntries[i].offset += (uint32_t)table;
    // numAttrs keeps the old count until each name is duplicated, so that the undo below can tell
    // old entries from new.
    int added = 0;
    for (const NewAttr &a : attrs) {
        VELMEASENTRY &e = s->pEntries[h.numAttrs + added];
        e.szName = strdup(a.szName);
        if (!e.szName)
            break;
        e.nameLen = (uint8_t)(strlen(a.szName) + 1);
        e.length = (uint32_t)a.value.size();
        e.flags = 0;
        // Taken before the value is appended: with start 300 and 40 bytes of data the first lands
        // at 340, and if it has 10 bytes the next at 350.
        e.offset = start + (uint32_t)data.size();
        data += a.value;
        added++;
    }
    if (added < (int)attrs.size()) {
        // Reached when strdup failed: the finished new entries are released and the old offsets
        // shifted back; dataStart and dataLength have not changed yet.
        for (int i = 0; i < added; i++) {
            free(s->pEntries[h.numAttrs + i].szName);
            memset(&s->pEntries[h.numAttrs + i], 0, sizeof(VELMEASENTRY));
        }
        for (int i = 0; i < h.numAttrs; i++)
            s->pEntries[i].offset -= (uint32_t)table;
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    h.numAttrs = (uint16_t)(h.numAttrs + added);
    h.dataStart = start;
    h.dataLength = (uint32_t)data.size();
    // The order matters: the fork leaves its old place before the longer table and data are
    // written there.
    if (VELMEASMoveRFork(s, h.dataStart + h.dataLength, oldFork, forkLen) != 0 || VELMEASWriteHeader(s) != 0 ||
        (h.dataLength && !WriteAt(s->fd, data.data(), h.dataLength, h.dataStart)) || VELMEASFlush(s) != 0) {
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    return 0;
}

namespace {

int CopyAll(int fdSrc, int fdDst)
{
    StreamHolder src(VELMEASOpen(fdSrc, VELM_EAS_LOCK_READ));
    if (!src.Get())
        return -1;
    StreamHolder dst(VELMEASOpen(fdDst, VELM_EAS_LOCK_WRITE));
    if (!dst.Get())
        return -1;
    const VELMEASTREAM &s = *src.Get();
    /* A name repeated in the table (a "._" file a client wrote twice over): the last one
     * holds the value that counts. */
    std::unordered_map<std::string, int> last;
    for (int i = 0; i < s.header.numAttrs; i++)
        last[s.pEntries[i].szName] = i;
    std::unordered_set<std::string> held;
    // Collected before the append, so these are the names the destination had at the start.
    for (int i = 0; i < dst.Get()->header.numAttrs; i++)
        held.insert(dst.Get()->pEntries[i].szName);
    struct stat st;
    // When fstat fails the size counts as 0, and a value that ends past 0 is reported as
    // unreadable.
    const uint64_t size = fstat(fdSrc, &st) == 0 ? (uint64_t)st.st_size : 0;
    int failed = 0;
    std::vector<NewAttr> attrs;
    for (int i = 0; i < s.header.numAttrs; i++) {
        const VELMEASENTRY &e = s.pEntries[i];
        if (last[e.szName] != i)
            continue;
        /* One the destination has stays as it is: a failure unless the value is empty. */
        if (held.count(e.szName)) {
            if (e.length) {
                VLIB_ERR(VLIB_ERR_WRITE);
                failed++;
            }
            continue;
        }
        // Checked before the buffer is sized, so a wrong length in the table cannot ask for a huge
        // allocation.
        if ((uint64_t)e.offset + e.length > size) {
            VLIB_ERR(VLIB_ERR_READ);
            failed++;
            continue;
        }
        // The name is borrowed from the source stream, which stays open until AppendAttrs has
        // duplicated it.
        NewAttr a{e.szName, std::string()};
        a.value.resize(e.length);
        if (ReadAt(fdSrc, a.value.data(), e.length, e.offset) != (ssize_t)e.length) {
            VLIB_ERR(VLIB_ERR_READ);
            failed++;
            continue;
        }
        attrs.push_back(std::move(a));
    }
    // The batch is written as one, so its failure counts for each attribute in it.
    if (!attrs.empty() && AppendAttrs(dst.Get(), attrs) != 0)
        failed += (int)attrs.size();
    // Two failed attributes give -3; plain -1 means that a stream could not be opened.
    return failed ? -1 - failed : 0;
}

}  // namespace

int VELMEASWriteToFd(int fdSrc, int fdDst)
{
    if (fdSrc < 0 || fdDst < 0)
        return -1;
    try {
        return CopyAll(fdSrc, fdDst);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        return -1;
    }
}
