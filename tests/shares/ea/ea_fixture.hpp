// Shared pieces of the attribute tests: a sandbox per case, big-endian byte builders for
// the stream and AppleDouble files, and readers of what the code wrote.
#ifndef VELM_TEST_EA_FIXTURE_HPP
#define VELM_TEST_EA_FIXTURE_HPP

#include <fcntl.h>
#include <stdint.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fakes.hpp"
#include "sandbox.hpp"
#include "velm/ea.h"
#include "vlib/error.h"

namespace velmtest {

/* Bytes written field by field, most significant byte first. */
class Be {
public:
    Be &U32(uint32_t v)
    {
        for (int s = 24; s >= 0; s -= 8)
            b_ += (char)(v >> s);
        return *this;
    }
    Be &U16(uint16_t v)
    {
        b_ += (char)(v >> 8);
        b_ += (char)v;
        return *this;
    }
    Be &U8(uint8_t v)
    {
        b_ += (char)v;
        return *this;
    }
    Be &Raw(const std::string &s)
    {
        b_ += s;
        return *this;
    }
    Be &Zeros(size_t n)
    {
        b_.append(n, '\0');
        return *this;
    }
    /* Pads with zero bytes up to size. */
    Be &PadTo(size_t size)
    {
        if (b_.size() < size)
            b_.append(size - b_.size(), '\0');
        return *this;
    }
    const std::string &Str() const { return b_; }
    size_t Size() const { return b_.size(); }

private:
    std::string b_;
};

inline uint32_t ReadBe32(const std::string &s, size_t at)
{
    return (uint32_t)(uint8_t)s[at] << 24 | (uint32_t)(uint8_t)s[at + 1] << 16 |
           (uint32_t)(uint8_t)s[at + 2] << 8 | (uint8_t)s[at + 3];
}
inline uint16_t ReadBe16(const std::string &s, size_t at)
{
    return (uint16_t)((uint8_t)s[at] << 8 | (uint8_t)s[at + 1]);
}

/* An AppleDouble header: magic, version, filler, count, then the descriptors given. */
inline Be AdHeader(uint32_t version, const std::vector<std::vector<uint32_t>> &descs,
                   const std::string &filler = "Mac OS X        ")
{
    Be b;
    b.U32(VELM_AD_MAGIC).U32(version).Raw(filler).U16((uint16_t)descs.size());
    for (const auto &d : descs)
        b.U32(d[0]).U32(d[1]).U32(d[2]);
    return b;
}

/* A Finder information block with a type, a creator and a flag set. */
inline std::string SampleFinderInfo()
{
    std::string fi(32, '\0');
    fi[0] = 'T';
    fi[4] = 'C';
    fi[8] = 0x40;
    return fi;
}

/* One attribute of a stream file to build. */
struct Attr {
    std::string name;
    std::string value;
};

/* A stream file as the writer lays it out: header, entries, values, then the fork. */
inline std::string StreamFile(const std::vector<Attr> &attrs, const std::string &fork = "",
                              const std::string &finderInfo = std::string(32, '\0'))
{
    uint32_t dataStart = 120;
    for (const auto &a : attrs)
        dataStart += (uint32_t)((a.name.size() + 1 + 14) & ~3u);
    uint32_t dataLength = 0;
    for (const auto &a : attrs)
        dataLength += (uint32_t)a.value.size();
    uint32_t total = dataStart + dataLength;
    Be b = AdHeader(VELM_AD_VERSION2, {{9, 50, total - 50}, {2, total, (uint32_t)fork.size()}});
    b.Raw(finderInfo).U16(0).U32(VELM_EAS_ATTR_MAGIC).U32(0).U32(total).U32(dataStart).U32(dataLength);
    b.Zeros(12).U16(0).U16((uint16_t)attrs.size());
    uint32_t at = dataStart;
    for (const auto &a : attrs) {
        size_t start = b.Size();
        b.U32(at).U32((uint32_t)a.value.size()).U16(0).U8((uint8_t)(a.name.size() + 1)).Raw(a.name).U8(0);
        b.PadTo(start + ((a.name.size() + 1 + 14) & ~3u));
        at += (uint32_t)a.value.size();
    }
    for (const auto &a : attrs)
        b.Raw(a.value);
    b.Raw(fork);
    return b.Str();
}

/* A rule for a fake tool given files through their descriptors' paths: it notes, one a
 * line in "seen" of its state folder, what each argument names (a descriptor's path as the
 * file it leads to). */
inline FakeRule SeenTargetsRule()
{
    return {"*", "", 0,
            "for a in \"$@\"; do case \"$a\" in /proc/*/fd/*) readlink \"$a\";; *) echo \"$a\";; esac; done "
            ">> \"$FAKE_STATE/seen\""};
}
/* What the fake at abs saw with SeenTargetsRule, one argument a line. */
inline std::vector<std::string> SeenTargets(const FakePrograms &fakes, const Sandbox &sb, const std::string &abs)
{
    std::vector<std::string> out;
    std::string text = sb.Read(fakes.StateDir(abs) + "/seen"), line;
    for (char c : text) {
        if (c != '\n') {
            line += c;
            continue;
        }
        out.push_back(line);
        line.clear();
    }
    return out;
}

class EaTest : public ::testing::Test {
protected:
    Sandbox sb;
    /* Host path of a file of the sandbox. */
    std::string P(const std::string &abs) const { return sb.Path(abs); }
    int OpenRw(const std::string &abs, int flags = O_RDWR | O_CREAT)
    {
        int fd = open(P(abs).c_str(), flags | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0) << abs;
        fds_.push_back(fd);
        return fd;
    }
    void TearDown() override
    {
        for (int fd : fds_)
            if (fd >= 0)
                close(fd);
    }

private:
    std::vector<int> fds_;
};

}  // namespace velmtest


namespace velmtest {

/* One index record queued through the attribute code's hook. */
struct IndexRecord {
    int kind;
    std::string path;
    std::string old;
    int mode;
    bool operator==(const IndexRecord &o) const
    {
        return kind == o.kind && path == o.path && old == o.old && mode == o.mode;
    }
};
inline void PrintTo(const IndexRecord &r, std::ostream *os)
{
    *os << (r.kind == VELM_EA_INDEX_FILE ? "file " : "media ") << r.mode << " " << r.path
        << (r.old.empty() ? "" : " <- " + r.old);
}

/* Records what the attribute code queues while alive. */
class IndexRecorder {
public:
    IndexRecorder()
    {
        Records().clear();
        VELMEAIndexHookSet(&Hook);
    }
    ~IndexRecorder() { VELMEAIndexHookSet(nullptr); }
    static std::vector<IndexRecord> &Records()
    {
        static std::vector<IndexRecord> records;
        return records;
    }

private:
    static void Hook(int kind, const char *path, const char *old, int mode)
    {
        Records().push_back({kind, path, old ? old : "", mode});
    }
};

}  // namespace velmtest

#endif
