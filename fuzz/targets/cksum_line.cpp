// The checksum line of the flash phase: the output of cksum ("CRC LENGTH NAME"), here
// any text, which the sandbox's cksum prints as it stands.
// Invariants: a read that succeeds gives two terminated, non-empty fields of at most
// 15 characters, each found in the output; a failed read leaves the fields alone.
#include <string.h>
#include <unistd.h>

#include <string>

#include "fuzz_support.hpp"
#include "updt/flash.h"

namespace {

void Setup()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    velmfuzz::Box().LinkTool("/usr/bin/cksum", "cat");
    velmfuzz::Box().LinkTool("/bin/sh", "sh");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Setup();
    std::string text(reinterpret_cast<const char *>(data), size);
    velmfuzz::Put("/tmp/cksum.out", text);
    char crc[16], len[16];
    memset(crc, 'c', sizeof(crc));
    memset(len, 'l', sizeof(len));
    int rc = UPDTGetChecksum(velmfuzz::Path("/tmp/cksum.out").c_str(), crc, len);
    if (rc == 0) {
        FUZZ_CHECK(memchr(crc, 0, sizeof(crc)) && memchr(len, 0, sizeof(len)), "unterminated");
        FUZZ_CHECK(crc[0] && len[0], "empty field");
        FUZZ_CHECK(text.find(crc) != std::string::npos && text.find(len) != std::string::npos,
                   std::string("fields [") + crc + "] [" + len + "]");
    } else {
        FUZZ_CHECK(rc == -1 && crc[0] == 'c' && len[0] == 'l', "failed read changed the fields");
    }
    return 0;
}
