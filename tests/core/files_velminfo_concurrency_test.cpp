// Eight writers set 100 keys each through the locked settings writer while readers
// parse the file without a lock: no update may be lost and no read may be torn.
#include <gtest/gtest.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "files_fork.hpp"
#include "sandbox.hpp"
#include "vlib/error.h"
#include "vlib/velminfo.h"

using velmtest::Sandbox;

namespace {

constexpr int kWriters = 8;
/* Every write rewrites the whole file, which grows by a line a write, and every snapshot
 * parses it whole: the cost grows with the square of the keys. A hundred keys a writer keep
 * all eight writers contending for the lock from the first write to the last. */
constexpr int kKeys = 100;
constexpr int kReaders = 2;

/* Checks one snapshot of the file: every line whole, and of each writer exactly the
 * keys 0..n-1 (writers set their keys in order, so a gap is a lost update). The
 * counts seen never go down. Returns false on a torn or inconsistent snapshot. */
bool CheckSnapshot(const std::string &text, std::vector<int> &seen)
{
    if (text.empty() || text.back() != '\n')
        return false;
    std::vector<std::vector<bool>> has(kWriters, std::vector<bool>(kKeys, false));
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line == "existing=\"1\"")
            continue;
        int w, k, vw, vk, n = 0;
        if (sscanf(line.c_str(), "w%d_k%d=\"v%d_%d\"%n", &w, &k, &vw, &vk, &n) != 4 ||
            n != (int)line.size() || w != vw || k != vk || w < 0 || w >= kWriters || k < 0 ||
            k >= kKeys || has[w][k])
            return false;
        has[w][k] = true;
    }
    for (int w = 0; w < kWriters; ++w) {
        int count = 0;
        while (count < kKeys && has[w][count])
            ++count;
        for (int k = count; k < kKeys; ++k)
            if (has[w][k])
                return false;
        if (count < seen[w])
            return false;
        seen[w] = count;
    }
    return true;
}

}  // namespace

TEST(VelmInfoConcurrency, LockedWritersLoseNothingAndReadersNeverSeeATornFile)
{
    Sandbox sb;
    sb.Mkdir("/tmp");
    sb.Write("/etc/velminfo.conf", "existing=\"1\"\n");
    const std::string conf = sb.Path("/etc/velminfo.conf");
    const std::string stop = sb.Path("/stop");

    std::vector<pid_t> writers, readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.push_back(velmtest::ForkRun([&] {
            std::vector<int> seen(kWriters, 0);
            /* At least one snapshot, however late this reader is scheduled; the pause
             * keeps readers from starving the writers on a small, busy machine. */
            do {
                if (!CheckSnapshot(velmtest::ReadHostFile(conf), seen))
                    return 1;
                struct timespec pause = {0, 2 * 1000 * 1000};
                nanosleep(&pause, nullptr);
            } while (access(stop.c_str(), F_OK) != 0);
            return 0;
        }));
    }
    for (int w = 0; w < kWriters; ++w) {
        writers.push_back(velmtest::ForkRun([w] {
            for (int k = 0; k < kKeys; ++k) {
                std::string key = "w" + std::to_string(w) + "_k" + std::to_string(k);
                std::string value = "v" + std::to_string(w) + "_" + std::to_string(k);
                /* A lock still busy after its time limit is the caller's to retry. */
                int rc;
                while ((rc = VLIBCINFOSetKeyValue(key.c_str(), value.c_str())) != 0 &&
                       VLIBCErrGet() == 0x0400) {
                }
                if (rc != 0)
                    return 1;
            }
            return 0;
        }));
    }
    for (pid_t pid : writers)
        EXPECT_EQ(velmtest::WaitChild(pid), 0) << "writer failed";
    velmtest::WriteHostFile(stop, "");
    for (pid_t pid : readers)
        EXPECT_EQ(velmtest::WaitChild(pid), 0) << "reader saw a torn or inconsistent file";

    std::vector<int> seen(kWriters, 0);
    ASSERT_TRUE(CheckSnapshot(sb.Read("/etc/velminfo.conf"), seen));
    for (int w = 0; w < kWriters; ++w)
        EXPECT_EQ(seen[w], kKeys) << "writer " << w;
    EXPECT_EQ(sb.List("/etc"), std::vector<std::string>{"velminfo.conf"}) << "temporary left";
}
