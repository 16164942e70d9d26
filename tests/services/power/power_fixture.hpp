// A sandbox with the board device as a regular file, whose requests are journaled.
#ifndef VELM_TEST_POWER_FIXTURE_HPP
#define VELM_TEST_POWER_FIXTURE_HPP

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/clock.h"
#include "../support/tz_keeper.hpp"
#include "power/power_int.hpp"
#include "sandbox.hpp"
#include "velm/power.h"
#include "vlib/error.h"

namespace velmtest {

// One line of the journal, cut at its two tabs: the request in hex, the payload, the result.
struct BiosCall {
    unsigned long request;
    std::string payload;  // hex bytes, "-" for none
    std::string result;
};

// Each test starts with an empty board file, empty settings, a fixed virtual clock and a cleared
// error code. Answer() queues what the simulated board should reply, and Calls(), Requests() and
// LastSchedule() read back what was sent to it.
class PowerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sb.Write("/dev/velmbios", "");
        sb.Mkdir("/simbios");
        sb.Mkdir("/etc.defaults");
        sb.Write("/etc/velminfo.conf", "");
        sb.Mkdir("/tmp/lock");  // the schedule file is written under the crontab lock
        // The serial port answer is remembered for the whole process, so it is forgotten both here
        // and in TearDown; otherwise one test's settings would decide the next one's path.
        velm::PowerUart2SupportReset();
        PLATClockVirtual(1700000000);
        VLIBCErrSet(0);
    }
    void TearDown() override
    {
        PLATClockReal();
        velm::PowerUart2SupportReset();
    }
    void Zone(const char *tzdata) { setenv("TZ", (std::string(":/usr/share/zoneinfo/") + tzdata).c_str(), 1); }
    // Adds one reply line, so Answer(0x10, "7") appends "10 7". The old text is read and written
    // back so that earlier replies stay. The line buffer holds 63 characters, newline included, so
    // values must be short.
    void Answer(unsigned long request, const std::string &value)
    {
        char line[64];
        snprintf(line, sizeof(line), "%lx %s\n", request, value.c_str());
        std::string old = sb.Exists("/simbios/requests") ? sb.Read("/simbios/requests") : "";
        sb.Write("/simbios/requests", old + line);
    }
    // Parses the whole journal anew on each call, so the list grows over a test and indexes count
    // from its start. No journal yet gives an empty list.
    std::vector<BiosCall> Calls()
    {
        std::vector<BiosCall> out;
        std::istringstream in(sb.Exists("/simbios/journal") ? sb.Read("/simbios/journal") : "");
        std::string line;
        while (std::getline(in, line)) {
            BiosCall c;
            size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
            c.request = strtoul(line.substr(0, t1).c_str(), nullptr, 16);
            c.payload = line.substr(t1 + 1, t2 - t1 - 1);
            c.result = line.substr(t2 + 1);
            out.push_back(c);
        }
        return out;
    }
    std::vector<unsigned long> Requests()
    {
        std::vector<unsigned long> out;
        for (const BiosCall &c : Calls())
            out.push_back(c.request);
        return out;
    }
    static std::string Hex(const void *p, size_t n)
    {
        std::string out;
        char b[3];
        for (size_t i = 0; i < n; ++i) {
            // Reading through unsigned char keeps a byte such as 0xff at two digits; a negative
            // char would widen to ffffffff.
            snprintf(b, sizeof(b), "%02x", static_cast<const unsigned char *>(p)[i]);
            out += b;
        }
        return out;
    }
    /* The payload of the last power-on schedule sent, read back into a record. */
    bool LastSchedule(VELM_POWER_ON_HW &out)
    {
        std::string hex;
        // No break here: each later match overwrites the earlier one, so the last schedule wins.
        for (const BiosCall &c : Calls())
            if (c.request == PLAT_BIOS_POWER_ON_SET)
                hex = c.payload;
        // Two digits stand for each byte. The check also turns away an empty string, when no
        // schedule was sent, and the "-" of a call without payload.
        if (hex.size() != 2 * sizeof(out))
            return false;
        unsigned char *p = reinterpret_cast<unsigned char *>(&out);
        for (size_t i = 0; i < sizeof(out); ++i)
            p[i] = (unsigned char)strtoul(hex.substr(2 * i, 2).c_str(), nullptr, 16);
        return true;
    }

    TzKeeper tz;
    Sandbox sb;
};

inline VELM_POWER_SCHED Entry(int enabled, int mask, int hour, int minute)
{
    VELM_POWER_SCHED e;
    e.enabled = (uint8_t)enabled;
    e.weekdayMask = (uint8_t)mask;
    e.hour = (uint8_t)hour;
    e.minute = (uint8_t)minute;
    return e;
}

}  // namespace velmtest

#endif
