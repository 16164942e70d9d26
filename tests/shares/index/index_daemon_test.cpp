// The file-index daemon request over its socket, the free-space test of the index
// database and the capability flags.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "index_fixture.hpp"
#include "sized_mount.hpp"
#include "vlib/error.h"

namespace {

using velmtest::IndexShares;

/* A one-shot daemon on the socket: takes one request and answers with reply, or closes
 * without answering when reply is absent. */
class FakeDaemon {
public:
    FakeDaemon(const std::string &path, const int32_t *reply) : reply_(reply ? *reply : 0),
                                                               answer_(reply != nullptr)
    {
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
        unlink(path.c_str());
        ok_ = fd_ >= 0 && bind(fd_, (struct sockaddr *)&addr, sizeof(addr)) == 0 &&
              listen(fd_, 1) == 0;
        if (ok_)
            thread_ = std::thread([this] { Serve(); });
    }
    ~FakeDaemon()
    {
        if (thread_.joinable())
            thread_.join();
        close(fd_);
    }
    bool Ok() const { return ok_; }
    /* The request as received (waits for the exchange). */
    std::string Request()
    {
        if (thread_.joinable())
            thread_.join();
        return got_;
    }

private:
    void Serve()
    {
        int c = accept(fd_, nullptr, nullptr);
        if (c < 0)
            return;
        char buf[1024];
        size_t have = 0;
        ssize_t n;
        while (have < 500 && (n = read(c, buf + have, sizeof(buf) - have)) > 0)
            have += (size_t)n;
        got_.assign(buf, have);
        if (answer_)
            (void)!write(c, &reply_, sizeof(reply_));
        close(c);
    }
    int fd_ = -1;
    bool ok_ = false;
    int32_t reply_;
    bool answer_;
    std::string got_;
    std::thread thread_;
};

class IndexDaemon : public IndexShares {
protected:
    std::string Socket() const { return box.Path(VELM_FILEINDEX_SOCKET); }
};

TEST_F(IndexDaemon, RequestCarriesOperationAndPaddedName)
{
    int32_t ok = 0;
    FakeDaemon daemon(Socket(), &ok);
    ASSERT_TRUE(daemon.Ok());
    EXPECT_EQ(0, VELMFileIndexNotify("docs", VELM_FILEINDEX_OP_PAUSE));
    std::string req = daemon.Request();
    ASSERT_EQ(500u, req.size());
    int32_t op;
    memcpy(&op, req.data(), 4);
    EXPECT_EQ(1, op);
    EXPECT_EQ(std::string("docs") + std::string(496 - 4, '\0'), req.substr(4));
}

TEST_F(IndexDaemon, FailuresOfTheExchange)
{
    {
        int32_t refused = -3;
        FakeDaemon daemon(Socket(), &refused);
        ASSERT_TRUE(daemon.Ok());
        EXPECT_EQ(-1, VELMFileIndexNotify(nullptr, VELM_FILEINDEX_OP_RESUME));
        EXPECT_EQ(std::string(496, '\0'), daemon.Request().substr(4));
    }
    {
        FakeDaemon silent(Socket(), nullptr);
        ASSERT_TRUE(silent.Ok());
        VLIBCErrSet(0);
        EXPECT_EQ(-1, VELMFileIndexNotify("docs", 0));
        EXPECT_EQ(VLIB_ERR_READ, VLIBCErrGet());
    }
    unlink(Socket().c_str());
    VLIBCErrSet(0);
    EXPECT_EQ(-1, VELMFileIndexNotify("docs", 0));
    EXPECT_EQ(VLIB_ERR_OPEN, VLIBCErrGet());

    VLIBCErrSet(0);
    EXPECT_EQ(-1, VELMFileIndexNotify(std::string(493, 'n').c_str(), 0));
    EXPECT_EQ(VELM_ERR_INDEX_NAME_TOO_LONG, VLIBCErrGet());

    Capabilities("supportphoto=\"yes\"\n");
    VLIBCErrSet(0);
    EXPECT_EQ(-1, VELMFileIndexNotify("docs", 0));
    EXPECT_EQ(VELM_ERR_INDEX_UNSUPPORTED, VLIBCErrGet());
}

/* Test programs of other checkouts mount a tmpfs of their own on /volume1 at the same time,
 * each in its namespace; one that ends its cases releases only its mount, and this one's
 * volume stays whole (a removal of the folder would detach every namespace's mount on it). */
TEST_F(IndexDaemon, AVolumeReleasedByAnotherTestProgramStaysMountedHere)
{
    const std::string dir = box.Path("/vol");
    std::filesystem::create_directory(dir);
    bool mounted = false;
    ASSERT_TRUE(velmtest::MountSizedTmpfs(dir, 1024, &mounted));
    Touch(dir + "/kept", "x");
    /* The program that started this one stands in the namespace the others came from. */
    const std::string parentNs = "/proc/" + std::to_string(getppid()) + "/ns/mnt";
    std::error_code ec;
    int hostNs = open(parentNs.c_str(), O_RDONLY | O_CLOEXEC);
    if (hostNs < 0 || std::filesystem::read_symlink(parentNs, ec) ==
                          std::filesystem::read_symlink("/proc/self/ns/mnt", ec)) {
        if (hostNs >= 0)
            close(hostNs);
        velmtest::ReleaseSizedTmpfs(dir, mounted);
        GTEST_SKIP() << "no other mount namespace to release the volume from";
    }
    pid_t pid = fork();
    if (pid == 0)
        _exit(setns(hostNs, CLONE_NEWNS) != 0 ? 2 : (velmtest::ReleaseSizedTmpfs(dir, false), 0));
    close(hostNs);
    int status = -1;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(std::filesystem::exists(dir + "/kept")) << "the volume of this program is whole";
    velmtest::ReleaseSizedTmpfs(dir, mounted);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other program's release ran";
}

TEST_F(IndexDaemon, SpaceEnoughFromTenMiBOn)
{
    std::error_code ec;
    std::filesystem::create_directory("/volume2", ec);
    bool mounted = false;
    bool sized = velmtest::MountSizedTmpfs("/volume2", 10240, &mounted);
    if (sized) {
        EXPECT_EQ(1, VELMFileIndexIsSpaceEnough("/volume2/docs"));
        Touch("/volume2/fill", std::string(4096, 'x'));
        EXPECT_EQ(0, VELMFileIndexIsSpaceEnough("/volume2/docs"));
    }
    velmtest::ReleaseSizedTmpfs("/volume2", mounted);
    ASSERT_TRUE(sized);

    VLIBCErrSet(0);
    EXPECT_EQ(-1, VELMFileIndexIsSpaceEnough(nullptr));
    EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet());
    VLIBCErrSet(0);
    EXPECT_EQ(-1, VELMFileIndexIsSpaceEnough("/tmp/docs"));
    EXPECT_EQ(VELM_ERR_NO_VOLUME_ROOT, VLIBCErrGet());
}

TEST_F(IndexDaemon, CapabilitiesAreReadOncePerProcess)
{
    Capabilities("supportfileindex=\"YES\"\nsupportmoviedeck=\"no\"\n");
    EXPECT_EQ(1, IndexSupportFlagGet("supportfileindex"));
    EXPECT_EQ(0, IndexSupportFlagGet("supportmoviedeck"));
    EXPECT_EQ(0, IndexSupportFlagGet("supportphoto"));
    EXPECT_EQ(0, VELMIndexIsMediaSupported());
    // Cached: a later change of the file is not seen.
    box.Write("/etc.defaults/velminfo.conf", "supportphotopersonal=\"yes\"\n");
    EXPECT_EQ(0, VELMIndexIsMediaSupported());
    VELMIndexSupportReset();
    EXPECT_EQ(1, VELMIndexIsMediaSupported());
}

}  // namespace
