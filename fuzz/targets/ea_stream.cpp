// An attribute stream file or a client's "._" companion of any content, opened by the
// stream reader, then extended by one write. Invariants: an opened stream's entries hold
// NUL-terminated names and values inside its data area inside the file; after a write
// the file opens again with the new value readable at its offset and the other values
// unchanged.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "fuzz_support.hpp"
#include "velm/ea.h"
#include "vlib/error.h"

namespace {

std::map<std::string, std::string> Values(VELMEASTREAM *s, off_t size)
{
    std::map<std::string, std::string> out;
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
    }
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
    std::map<std::string, std::string> before = Values(s, Size(fd));
    int count = VELMEASAttrCountGet(fd);
    FUZZ_CHECK(count == s->header.numAttrs, "count differs");
    int rc = VELMEASWrite(s, "fuzz.attr", "value", 5, 2, VELM_EAS_REPLACE);
    VELMEASClose(s);
    if (rc == 5) {
        s = VELMEASOpen(fd, VELM_EAS_LOCK_READ);
        FUZZ_CHECK(s != nullptr, "written file does not open");
        std::map<std::string, std::string> after = Values(s, Size(fd));
        FUZZ_CHECK(after.count("fuzz.attr") && after["fuzz.attr"].size() >= 7 &&
                       after["fuzz.attr"].compare(2, 5, "value") == 0,
                   "written value");
        for (const auto &[name, value] : before)
            if (name != "fuzz.attr" && after.count(name))
                FUZZ_CHECK(after[name] == value, "value of " + name + " changed");
        VELMEASClose(s);
    }
    close(fd);
    return 0;
}
