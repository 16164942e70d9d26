/*
 * Gives each index test a /volume1 of its own and reads back the queues the index code writes. The
 * constructor writes the configuration, waits for the lock shared by this build's test processes
 * and then mounts a tmpfs; the destructor unmounts before it lets the lock go. SetUp skips the
 * test when there is no mount. Both queue readers end in Lines, which takes host paths, so the
 * media queue's name is first mapped through the sandbox.
 */
#include "index_fixture.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "sized_mount.hpp"
#include "vlib/root.h"

namespace velmtest {

namespace fs = std::filesystem;

IndexShares::IndexShares()
{
    box.Mkdir("/tmp");
    Conf("[global]\n");
    Capabilities("supportfileindex=\"yes\"\nsupportphoto=\"yes\"\n");
    // /volume1 is a folder of this machine, on which each test process mounts a tmpfs of its
    // own; the cases of this build's processes take turns all the same.
    lockFd_ = open(VELM_BINARY_DIR "/volume1.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // Returning here leaves mounted_ false, so SetUp skips the test and /volume1 is not touched
    // without the lock.
    if (lockFd_ < 0 || flock(lockFd_, LOCK_EX) != 0)
        return;
    std::error_code ec;
    fs::create_directory("/volume1", ec);
    MountSizedTmpfs("/volume1", 65536, &mounted_);
}

IndexShares::~IndexShares()
{
    // The volume goes first: closing the descriptor drops the lock and lets the next process in.
    ReleaseSizedTmpfs("/volume1", mounted_);
    if (lockFd_ >= 0)
        close(lockFd_);
    VELMIndexSupportReset();
}

void IndexShares::SetUp()
{
    if (!mounted_)
        GTEST_SKIP() << "no private mount namespace for /volume1";
}

void IndexShares::Capabilities(const std::string &keys)
{
    box.Write("/etc.defaults/velminfo.conf", "maxdisks=\"2\"\n" + keys);
    VELMIndexSupportReset();
}

void IndexShares::AddShare(const char *name, unsigned status)
{
    std::string path = std::string("/volume1/") + name;
    VELMSHARE t = ShareTemplate(name, path.c_str());
    t.status = status;
    // A failed assertion leaves only this helper: the folders are not made, but the calling test
    // runs on.
    ASSERT_EQ(0, SetAndDump(t));
    fs::create_directories(path);
    fs::create_directories(std::string("/volume1/@eaDir/") + name);
}

std::string IndexShares::FileQueuePath(const std::string &sharePath) const
{
    // /volume1/photo gives /volume1/@eaDir/photo/VELM@file_index_queue; a trailing slash would
    // leave the share name empty.
    std::string share = fs::path(sharePath).filename();
    return fs::path(sharePath).parent_path().string() + "/@eaDir/" + share +
           "/VELM@file_index_queue";
}

std::vector<std::string> IndexShares::FileQueue(const std::string &sharePath) const
{
    return Lines(FileQueuePath(sharePath));
}

std::vector<std::string> IndexShares::MediaQueue() const
{
    return Lines(box.Path(VELM_MEDIA_QUEUE));
}

std::vector<std::string> IndexShares::Lines(const std::string &hostFile)
{
    std::ifstream in(hostFile);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

void IndexShares::Touch(const std::string &path, const std::string &text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

}  // namespace velmtest
