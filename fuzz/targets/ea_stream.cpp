// An attribute stream file or a client's "._" companion of any content, opened by the
// stream reader, then extended by one write and a replace of its first attribute.
// Invariants: an opened stream's entries hold NUL-terminated names and values inside its
// data area inside the file, no two sharing a byte; after each write the file opens again
// with the new value readable at its offset and the other values unchanged.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.hpp"
#include "velm/ea.h"
#include "vlib/error.h"

namespace {

std::map<std::string, std::string> Values(VELMEASTREAM *s, off_t size)
{
    std::map<std::string, std::string> out;
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    const VELMEASHEADER &h = s->header;
    for (int i = 0; i < h.numAttrs; i++) {
        const VELMEASENTRY &e = s->pEntries[i];
        FUZZ_CHECK(e.szName && strlen(e.szName) + 1 == e.nameLen, "name length");
        FUZZ_CHECK(e.offset >= h.dataStart && (uint64_t)e.offset + e.length <= (uint64_t)h.dataStart + h.dataLength,
                   "value outside the data area");
        FUZZ_CHECK((uint64_t)h.dataStart + h.dataLength <= (uint64_t)size || h.numAttrs == 0, "data area past the file");
        std::string v(e.length, '\0');
        FUZZ_CHECK(pread(s->fd, v.data(), v.size(), e.offset) == (ssize_t)v.size(), "value not readable");
        out.emplace(e.szName, v);
        if (e.length)
            spans.emplace_back(e.offset, (uint64_t)e.offset + e.length);
    }
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); i++)
        FUZZ_CHECK(spans[i].first >= spans[i - 1].second, "values share bytes");
    return out;
}

off_t Size(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 ? st.st_size : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    velmfuzz::Put("/v/._f", std::string_view((const char *)data, size));
    int fd = open(velmfuzz::Path("/v/._f").c_str(), O_RDWR | O_CLOEXEC);
    FUZZ_CHECK(fd >= 0, "open");
    VELMEASTREAM *s = VELMEASOpen(fd, VELM_EAS_LOCK_WRITE);
    if (!s) {
        FUZZ_CHECK(VLIBCErrGet() == 0x0A00 || VLIBCErrGet() == 0x0200, "refusal code");
        close(fd);
        return 0;
    }
    int count = VELMEASAttrCountGet(fd);
    FUZZ_CHECK(count == s->header.numAttrs, "count differs");
    const std::string first = count > 0 ? s->pEntries[0].szName : "fuzz.attr";
    for (const std::string &name : {std::string("fuzz.attr"), first}) {
        std::map<std::string, std::string> before = Values(s, Size(fd));
        int rc = VELMEASWrite(s, name.c_str(), "value", 5, 2, VELM_EAS_REPLACE);
        VELMEASClose(s);
        s = nullptr;
        if (rc != 5)
            break;
        s = VELMEASOpen(fd, VELM_EAS_LOCK_WRITE);
        FUZZ_CHECK(s != nullptr, "written file does not open");
        std::map<std::string, std::string> after = Values(s, Size(fd));
        FUZZ_CHECK(after.count(name) && after[name].size() >= 7 && after[name].compare(2, 5, "value") == 0,
                   "written value");
        for (const auto &[other, value] : before)
            if (other != name && after.count(other))
                FUZZ_CHECK(after[other] == value, "value of " + other + " changed");
    }
    if (s)
        VELMEASClose(s);
    close(fd);
    return 0;
}
