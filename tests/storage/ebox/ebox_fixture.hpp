// A sandbox with expansion-unit hosts: information nodes, simulated chips answering
// from their tables, the board's support answer, a semaphore key base of the test's own
// and a virtual clock. Everything process-wide it changes is put back afterwards.
#ifndef VELM_TEST_EBOX_FIXTURE_HPP
#define VELM_TEST_EBOX_FIXTURE_HPP

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ebox/ebox_int.hpp"
#include "extdisk/extdisk_int.hpp"
#include "platform/clock.h"
#include "platform/pm.h"
#include "sandbox.hpp"
#include "velm/ebox.h"
#include "vlib/error.h"

namespace eboxtest {

struct Write {
    std::string host;
    unsigned word;
    unsigned long long us;
    bool ok;
};

struct HandleFree {
    void operator()(EBOX_HANDLE *h) const { free(h); }
};
using HandlePtr = std::unique_ptr<EBOX_HANDLE, HandleFree>;

struct ListFree {
    void operator()(EBOX_HOST_INFO *p) const { VELMEBoxHostInfoListFree(p); }
};
using ListPtr = std::unique_ptr<EBOX_HOST_INFO, ListFree>;

inline std::string Hex(unsigned long v)
{
    char buf[32];
    snprintf(buf, sizeof(buf), "0x%lx", v);
    return buf;
}

class EBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        velm::EBoxSupportReset();
        velm::ExtDiskPortMasksReset();
        PLATClockVirtual(1000);
        // Keys of this process alone: its number (below 2^22) sets bits 8 to 29, the host
        // the low byte, so no other test process meets them, whichever suite it runs.
        base_ = 0x40000000u + ((unsigned)getpid() << 8);
        PlatPmSemKeyBaseSet(base_);
        VLIBCErrSet(0);
    }
    void TearDown() override
    {
        for (int host = 0; host < 0x100; ++host) {
            int id = semget((key_t)(base_ + (unsigned)host), 0, 0);
            if (id >= 0)
                semctl(id, 0, IPC_RMID);
        }
        PlatPmSemKeyBaseSet(0);
        velm::EBoxSemWaitLimitSet(0);
        PLATClockReal();
        velm::EBoxSupportReset();
        velm::ExtDiskPortMasksReset();
        VLIBCErrSet(0);
    }

    /* The board's answer to the expansion-unit request (an int, or "errno=N"). */
    void Support(const std::string &answer = "1")
    {
        sb.Write("/dev/velmbios", "");
        sb.Write("/simbios/requests", Hex(_IOR('K', 0x29, int)) + " " + answer + "\n");
    }

    static std::string HostPath(int host) { return "/sys/class/scsi_host/host" + std::to_string(host) + "/"; }

    /* Host N's information node with the keys given, and an empty control node. */
    void Host(int host, const std::map<std::string, std::string> &keys)
    {
        std::string text;
        for (const auto &kv : keys)
            text += kv.first + "=" + kv.second + "\n";
        sb.Write(HostPath(host) + "velm_pm_info", text);
        if (!sb.Exists(HostPath(host) + "velm_pm_gpio"))
            sb.Write(HostPath(host) + "velm_pm_gpio", "");
    }

    /* A chip of an enclosure: family chip id, "EMID", "Unique" and its disks. */
    void Chip(int host, const std::string &deviceId, const std::string &emid, const std::string &unique,
              const std::string &disks, std::map<std::string, std::string> more = {})
    {
        more["deviceid"] = deviceId;
        more["vendorid"] = "0x1095";
        more["EMID"] = emid;
        more["Unique"] = unique;
        more["velm_device_list"] = disks;
        if (!more.count("error_handle"))
            more["error_handle"] = "no";
        Host(host, more);
    }

    /* The simulated chip's table: lines "WORD V1 V2 ..." (hexadecimal). */
    void Table(int host, const std::string &lines) { sb.Write("/simebox/host" + std::to_string(host) + ".gpio", lines); }

    std::vector<Write> Journal() const
    {
        std::vector<Write> out;
        std::istringstream in(sb.Read("/simebox/journal"));
        std::string line;
        while (std::getline(in, line)) {
            char host[64], ok[8];
            unsigned word = 0;
            unsigned long long us = 0;
            if (sscanf(line.c_str(), "%63[^\t]\t%x\t%llu\t%7s", host, &word, &us, ok) == 4)
                out.push_back({host, word, us, std::string(ok) == "ok"});
        }
        return out;
    }

    std::vector<unsigned> Words() const
    {
        std::vector<unsigned> out;
        for (const Write &w : Journal())
            out.push_back(w.word);
        return out;
    }

    void ClearJournal() const { sb.Write("/simebox/journal", ""); }

    /* A chip handle of host N, built as the library builds it. */
    HandlePtr Handle(int host) const
    {
        HandlePtr h((EBOX_HANDLE *)calloc(1, sizeof(EBOX_HANDLE)));
        EXPECT_EQ(VELMEBoxHandleGet(HostPath(host).c_str(), h.get(), host), 1) << "host" << host;
        return h;
    }

    unsigned base_ = 0;
    velmtest::Sandbox sb;
};

}  // namespace eboxtest

#endif
