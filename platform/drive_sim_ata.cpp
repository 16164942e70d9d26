// The simulated drive's ATA command set and its sandbox files.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "drive_sim.hpp"
#include "vlib/root.h"

namespace {

using platsim::AtaOutcome;

constexpr uint8_t kSmart = 0xB0;

bool Exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A missing or unparsable file counts as 0xFF. The %i format accepts the 0x prefix that
// PowerModeSet writes.
uint8_t PowerMode(const std::string &folder)
{
    unsigned value = 0xFF;  // active or idle
    if (FILE *fp = fopen((folder + "/power_mode").c_str(), "re")) {
        if (fscanf(fp, "%i", &value) != 1)
            value = 0xFF;
        fclose(fp);
    }
    return (uint8_t)value;
}

void PowerModeSet(const std::string &folder, unsigned value)
{
    if (FILE *fp = fopen((folder + "/power_mode").c_str(), "we")) {
        fprintf(fp, "0x%02x\n", value);
        fclose(fp);
    }
}

// A data command answers from its block file, one sector per count.
void Data(AtaOutcome &out, const std::string &folder, const char *name, uint8_t count)
{
    std::string block;
    if (!platsim::DriveBlockRead(folder, name, block)) {
        out.aborted = true;
        return;
    }
    // The file holds one sector and further ones are zeros: a count of 3 gives 1536 bytes, a count
    // of 0 or 1 gives 512.
    out.data = block;
    if (count > 1)
        out.data.resize((size_t)count * 512, '\0');
}

// The mere existence of smart_enabled is the on/off state: feature 0xD8 creates the file, and the
// data features abort until it is there.
void Smart(AtaOutcome &out, const std::string &folder, const platsim::AtaTaskFile &tf)
{
    bool enabled = Exists(folder + "/smart_enabled");
    // Registers are checked only when the interface carried them; otherwise they hold their
    // default 0 and every such command would abort.
    if (tf.lbaMidHighGiven && (tf.lbaMid != 0x4F || tf.lbaHigh != 0xC2)) {
        out.aborted = true;
        return;
    }
    switch (tf.feature) {
    case 0xD8:
        if (FILE *fp = fopen((folder + "/smart_enabled").c_str(), "we"))
            fclose(fp);
        return;
    case 0xD0:
    case 0xD1:
    case 0xD5: {
        if (!enabled) {
            out.aborted = true;
            return;
        }
        // The LBA low register picks the log, so 6 reads "log6". The string must outlive name,
        // which may point into it.
        std::string log = "log" + std::to_string(tf.lbaLow);
        const char *name = tf.feature == 0xD0 ? "values" : tf.feature == 0xD1 ? "thresholds" : log.c_str();
        Data(out, folder, name, tf.count);
        return;
    }
    default:
        out.aborted = true;
    }
}

}  // namespace

namespace platsim {

bool DriveBlockRead(const std::string &folder, const char *name, std::string &block)
{
    FILE *fp = fopen((folder + "/" + name).c_str(), "re");
    if (!fp)
        return false;
    // Zero-filling before the read keeps the block at 512 bytes for a short file, a size the
    // identify code relies on when it indexes the block.
    block.assign(512, '\0');
    size_t got = fread(block.data(), 1, 512, fp);
    fclose(fp);
    (void)got;
    return true;
}

// The last component of the descriptor's path names the drive: a file opened as /tmp/sda maps to
// /simdrive/sda under the root, provided that is a directory.
std::string DriveFolder(int fd)
{
    char link[64], target[4096];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof(target) - 1);
    if (n <= 0)
        return "";
    target[n] = '\0';
    const char *slash = strrchr(target, '/');
    std::string folder = vlib::rooted("/simdrive/") + (slash ? slash + 1 : target);
    struct stat st;
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? folder : "";
}

// The first matching line decides. For command 0xB0, "b0 d5 host" gives 2 with feature 0xD5 only,
// while "b0" alone gives 1 for every feature.
int DriveFailure(const std::string &folder, uint8_t command, uint8_t feature, bool identity)
{
    FILE *fp = fopen((folder + "/fail").c_str(), "re");
    if (!fp)
        return 0;
    int kind = 0;
    char line[128];
    while (kind == 0 && fgets(line, sizeof(line), fp)) {
        char first[32] = "", second[32] = "", third[32] = "";
        int n = sscanf(line, "%31s %31s %31s", first, second, third);
        if (n < 1)
            continue;
        // Identity lines answer only identity requests and the other lines only commands, so a
        // mismatch either way skips the line.
        if (identity != (strcmp(first, "identity") == 0))
            continue;
        const char *how = n >= 3 ? third : "";
        if (!identity) {
            if (strtoul(first, nullptr, 16) != command)
                continue;
            char *end = nullptr;
            unsigned long f = n >= 2 ? strtoul(second, &end, 16) : 0;
            // The second word is a feature only if all of it parses as hexadecimal. In "b0 driver"
            // parsing stops at "r", so the word is taken as the failure kind and gives 3.
            bool featureGiven = n >= 2 && end && *end == '\0';
            if (featureGiven && f != feature)
                continue;
            if (n == 2 && !featureGiven)
                how = second;
        } else if (n >= 2) {
            how = second;
        }
        kind = strcmp(how, "host") == 0 ? 2 : strcmp(how, "driver") == 0 ? 3 : 1;
    }
    fclose(fp);
    return kind;
}

AtaOutcome DriveAtaCommand(const std::string &folder, const AtaTaskFile &tf)
{
    AtaOutcome out;
    // The forced failure is checked before the command runs, so it leaves the power mode and the
    // SMART state unchanged.
    if (DriveFailure(folder, tf.command, tf.feature) != 0) {
        out.aborted = true;
        return out;
    }
    switch (tf.command) {
    case kSmart:
        Smart(out, folder, tf);
        break;
    case 0xE5:  // check power mode
        out.countOut = PowerMode(folder);
        break;
    case 0xE3:  // idle, with the standby timer in the count
        PowerModeSet(folder, 0xFF);
        break;
    case 0xE0:  // standby immediate
        PowerModeSet(folder, 0x00);
        break;
    // Both identify commands answer from the same block file.
    case 0xEC:
    case 0xA1:
        Data(out, folder, "identify", tf.count);
        break;
    default:
        out.aborted = true;
    }
    return out;
}

void DriveJournal(const std::string &folder, const char *request, const void *bytes, size_t size,
                  const std::string &result)
{
    // A journal that cannot be opened is skipped without changing the command's outcome.
    FILE *fp = fopen((folder + "/journal").c_str(), "ae");
    if (!fp)
        return;
    fprintf(fp, "%s\t", request);
    const auto *p = static_cast<const unsigned char *>(bytes);
    for (size_t i = 0; p && i < size; ++i)
        fprintf(fp, "%02x", p[i]);
    // A dash stands in for absent bytes, so the line keeps its three tab-separated fields.
    fprintf(fp, "%s\t%s\n", p && size ? "" : "-", result.c_str());
    fclose(fp);
}

}  // namespace platsim
