// What a disk answers: the SMART attribute block and the identify data of a simulated
// drive, and the status line a disk copy writes. Input: the attribute block, then the
// identify block, then the copy's status text.
// Invariants: a temperature is -1 or 0 to 200; every raw value is a 48-bit number whose
// text is its decimal form; firmware and serial fit their fields and carry no blanks at
// their ends; a status read that fails leaves the caller's figures alone.
#include <ctype.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fuzz_support.hpp"
#include "velm/disk.h"
#include "velm/smart.h"

namespace {

// A running disk sdb on a simulated drive with SMART enabled.
bool DrivePlaced()
{
    velmfuzz::Put("/dev/sdb", std::string(4096, '\0'));
    velmfuzz::Put("/simdrive/sdb/smart_enabled", "");
    velmfuzz::Put("/sys/block/sdb/device/state", "running\n");
    return true;
}

bool Trimmed(const char *s, size_t max)
{
    size_t n = strlen(s);
    return n <= max && (n == 0 || (!isspace((unsigned char)s[0]) && !isspace((unsigned char)s[n - 1])));
}

void RawValues(const std::string &block)
{
    for (int i = 0; i < SMART_ATTR_COUNT; ++i) {
        const char *entry = block.data() + SMART_ATTR_OFFSET + i * SMART_ATTR_SIZE;
        char text[32];
        int64_t v = SmartAttribRawValueParse(text, entry);
        FUZZ_CHECK(v >= 0 && v < (1ll << 48), "raw value " + std::to_string(v));
        FUZZ_CHECK(std::to_string(v) == text, std::string("text ") + text);
        SmartAttribRawValueFormat(text, entry, "raw64");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool placed = DrivePlaced();
    (void)placed;
    std::vector<std::string> parts = velmfuzz::Split(data, size, 3);
    velmfuzz::Put("/simdrive/sdb/values", parts[0]);
    velmfuzz::Put("/simdrive/sdb/identify", parts[1]);
    int t = VELMDiskTemperatureGet("/dev/sdb");
    FUZZ_CHECK(t >= -1 && t <= 200, "temperature " + std::to_string(t));
    std::string block = parts[0];
    block.resize(SMART_BLOCK_SIZE, '\0');
    RawValues(block);

    char fw[9], serial[21];
    if (SmartFirmAndSerialRead("/dev/sdb", fw, sizeof(fw), serial, sizeof(serial)) == 0) {
        FUZZ_CHECK(Trimmed(fw, 8), std::string("firmware ") + fw);
        FUZZ_CHECK(Trimmed(serial, 20), std::string("serial ") + serial);
    }

    std::string status = "/tmp/velmdd.sdb." + std::to_string(getpid());
    velmfuzz::Put(status, parts[2]);
    chown(velmfuzz::Path(status).c_str(), 0, 0);
    uint64_t done = 7, total = 9;
    if (VELMDiskDdStatusGet("sdb", &done, &total) != 0)
        FUZZ_CHECK(done == 7 && total == 9, "a failed read changed the figures");
    return 0;
}
