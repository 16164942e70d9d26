// The attribute stream file: its layout byte for byte, the writes that extend it, the
// record lock, and the checks that keep a malformed "._" file from being trusted.
#include <sys/wait.h>

#include <random>

#include <string>
#include <vector>

#include "case_name.hpp"
#include "ea_fixture.hpp"

using velmtest::Attr;
using velmtest::Be;
using velmtest::ReadBe32;
using velmtest::StreamFile;

namespace {

// The tests build a file with StreamFile or Be, open it through VELMEASOpen, change it, and
// compare the whole file with a freshly built image, so that a wrong offset anywhere shows. A
// stream must be opened with the write lock before VELMEASWrite, and VELMEASClose gives the lock
// back. Offsets in the entry table count from the start of the file, not from the data area.
class EaStream : public velmtest::EaTest {
protected:
    // Reads the value from the file itself at the entry's offset, so it shows what a write has put
    // on disk even before the stream is closed.
    std::string ValueOf(VELMEASTREAM *s, const std::string &name)
    {
        int i = VELMEASSearch(s, name.c_str());
        if (i < 0)
            return "<missing>";
        std::string v(s->pEntries[i].length, '\0');
        EXPECT_EQ(pread(s->fd, v.data(), v.size(), s->pEntries[i].offset), (ssize_t)v.size());
        return v;
    }
};

// The two descriptors end at byte 50, the FinderInfo takes 32 bytes and 2 bytes of padding follow.
// The attribute header runs from 84 to 120. The one entry has 11 fixed bytes and "a" with its NUL,
// 13 in all, padded to 16, so the data starts at 136 and three bytes of value end the file at 139.
TEST_F(EaStream, OneShortAttributeMakesThe139ByteFile)
{
    int fd = OpenRw("/f");
    VELMEASTREAM *s = VELMEASOpen(fd, VELM_EAS_LOCK_WRITE);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(VELMEASWrite(s, "a", "xyz", 3, 0, 0), 3);
    EXPECT_EQ(VELMEASClose(s), 0);

    // The FinderInfo descriptor covers the attribute block as well: 50 + 89 = 139, which is where
    // the empty fork begins.
    Be want = velmtest::AdHeader(VELM_AD_VERSION2, {{9, 50, 89}, {2, 139, 0}});
    want.Zeros(32).U16(0).U32(0x41545452).U32(0).U32(139).U32(136).U32(3).Zeros(12).U16(0).U16(1);
    want.U32(136).U32(3).U16(0).U8(2).Raw("a").PadTo(136).Raw("xyz");
    EXPECT_EQ(sb.Read("/f"), want.Str());
    EXPECT_EQ(want.Size(), 139u);
}

TEST_F(EaStream, WritesKeepTheLayoutAFreshReaderAgreesWith)
{
    int fd = OpenRw("/f");
    VELMEASTREAM *s = VELMEASOpen(fd, VELM_EAS_LOCK_WRITE);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(VELMEASWrite(s, "user.first", "0123456789", 10, 0, 0), 10);
    // Writing at position 5 of a new attribute fills the gap before it with zeros, so the value is
    // 7 bytes long.
    ASSERT_EQ(VELMEASWrite(s, "second", "BB", 2, 5, 0), 2);
    ASSERT_EQ(VELMEASWrite(s, "third", "ccc", 3, 0, 0), 3);
    // Replacing a value with a shorter one keeps its length and its tail.
    ASSERT_EQ(VELMEASWrite(s, "user.first", "wxyz", 4, 0, VELM_EAS_REPLACE), 4);
    ASSERT_EQ(VELMEASClose(s), 0);

    // A replaced attribute moves to the end of the table, which is why "user.first", written
    // first, is expected last.
    EXPECT_EQ(sb.Read("/f"), StreamFile({{"second", std::string(5, '\0') + "BB"},
                                         {"third", "ccc"},
                                         {"user.first", "wxyz456789"}}));
    s = VELMEASOpen(fd, VELM_EAS_LOCK_READ);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->header.numAttrs, 3);
    EXPECT_EQ(ValueOf(s, "user.first"), "wxyz456789");
    EXPECT_EQ(std::string(s->pEntries[2].szName), "user.first");
    EXPECT_EQ(VELMEASClose(s), 0);
    EXPECT_EQ(VELMEASAttrCountGet(fd), 3);
}

// Two bytes at position 3 of "1234" overwrite the "4" and add one more, giving "123ZZ". The entry
// moves behind b, and the fork must follow the grown data area unharmed.
TEST_F(EaStream, ReplaceGrowsAValueAtThePositionGiven)
{
    sb.Write("/f", StreamFile({{"a", "1234"}, {"b", "xy"}}, "FORKDATA"));
    int fd = OpenRw("/f", O_RDWR);
    VELMEASTREAM *s = VELMEASOpen(fd, VELM_EAS_LOCK_WRITE);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(VELMEASWrite(s, "a", "ZZ", 2, 3, VELM_EAS_REPLACE), 2);
    ASSERT_EQ(VELMEASClose(s), 0);
    EXPECT_EQ(sb.Read("/f"), StreamFile({{"b", "xy"}, {"a", "123ZZ"}}, "FORKDATA"));
}

TEST_F(EaStream, FlagsDecideBetweenCreateAndReplace)
{
    sb.Write("/f", StreamFile({{"a", "old"}}));
    const std::string before = sb.Read("/f");
    int fd = OpenRw("/f", O_RDWR);
    VELMEASTREAM *s = VELMEASOpen(fd, VELM_EAS_LOCK_WRITE);
    ASSERT_NE(s, nullptr);
    errno = 0;
    EXPECT_EQ(VELMEASWrite(s, "a", "new", 3, 0, 0), -1);
    EXPECT_EQ(errno, EEXIST);
    // An empty write to an existing name succeeds without the replace flag, yet changes nothing,
    // as the comparison with the earlier bytes shows.
    EXPECT_EQ(VELMEASWrite(s, "a", nullptr, 0, 0, 0), 0);
    errno = 0;
    EXPECT_EQ(VELMEASWrite(s, "missing", "v", 1, 0, VELM_EAS_REPLACE_ONLY), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(sb.Read("/f"), before);
    // REPLACE_ONLY refuses to create a missing name; here it is combined with REPLACE on a name
    // that exists.
    EXPECT_EQ(VELMEASWrite(s, "a", "NEW", 3, 0, VELM_EAS_REPLACE | VELM_EAS_REPLACE_ONLY), 3);
    EXPECT_EQ(ValueOf(s, "a"), "NEW");
    EXPECT_EQ(VELMEASClose(s), 0);
}

TEST_F(EaStream, APlainAppleDoubleFileGainsAnAttributeBlockAndKeepsItsFork)
{
    const std::string fork = "resource fork bytes";
    std::string fi(32, '\0');
    fi[0] = 'T';
    // A FinderInfo of exactly 32 bytes leaves no room for attributes, and the fork follows at 82.
    // Adding "k" puts the data at 136 and the fork at 137, so the fork has to be moved before its
    // old place is overwritten.
    Be plain = velmtest::AdHeader(VELM_AD_VERSION2, {{9, 50, 32}, {2, 82, (uint32_t)fork.size()}});
    plain.Raw(fi).Raw(fork);
    sb.Write("/._f", plain.Str());
    int fd = OpenRw("/._f", O_RDWR);
    VELMEASTREAM *s = VELMEASOpen(fd, VELM_EAS_LOCK_WRITE);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->header.numAttrs, 0);
    ASSERT_EQ(VELMEASWrite(s, "k", "v", 1, 0, 0), 1);
    ASSERT_EQ(VELMEASClose(s), 0);
    EXPECT_EQ(sb.Read("/._f"), StreamFile({{"k", "v"}}, fork, fi));
}

TEST_F(EaStream, WriteNeedsTheWriteLock)
{
    sb.Write("/f", StreamFile({{"a", "1"}}));
    int fd = OpenRw("/f", O_RDWR);
    VELMEASTREAM *s = VELMEASOpen(fd, VELM_EAS_LOCK_READ);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(VELMEASWrite(s, "b", "2", 1, 0, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0300);
    EXPECT_EQ(VELMEASClose(s), 0);
    EXPECT_EQ(VELMEASClose(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VELMEASOpen(-1, VELM_EAS_LOCK_READ), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

TEST_F(EaStream, ASecondProcessCannotTakeTheWriteLock)
{
    int fd = OpenRw("/f");
    VELMEASTREAM *s = VELMEASOpen(fd, VELM_EAS_LOCK_WRITE);
    ASSERT_NE(s, nullptr);
    // Record locks belong to a process and are not inherited over fork, so only another process
    // can find the file locked. The child opens the file itself and reports through its exit
    // status: 0 means refused as busy.
    auto childOpens = [&](int lockType) {
        pid_t pid = fork();
        if (pid == 0) {
            int cfd = open(P("/f").c_str(), O_RDWR);
            VELMEASTREAM *c = VELMEASOpen(cfd, lockType);
            _exit(c == nullptr && VLIBCErrGet() == VLIB_ERR_LOCK_BUSY ? 0 : 1);
        }
        int status = -1;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    EXPECT_TRUE(childOpens(VELM_EAS_LOCK_WRITE));
    // The write lock shuts out readers too.
    EXPECT_TRUE(childOpens(VELM_EAS_LOCK_READ));
    ASSERT_EQ(VELMEASClose(s), 0);
    EXPECT_FALSE(childOpens(VELM_EAS_LOCK_WRITE)) << "the lock was not given back";
}

TEST_F(EaStream, CopyingAllAttributesSkipsThoseTheDestinationHas)
{
    sb.Write("/src", StreamFile({{"a", "1"}, {"b", "22"}, {"c", "333"}}));
    sb.Write("/dst", StreamFile({{"b", "keep"}}, "FORK"));
    int src = OpenRw("/src", O_RDONLY), dst = OpenRw("/dst", O_RDWR);
    // One name clashes, and the result is -2, distinct from the -1 of a bad descriptor below. The
    // clash does not stop the copy: c, which comes after b, still arrives.
    EXPECT_EQ(VELMEASWriteToFd(src, dst), -2);
    EXPECT_EQ(sb.Read("/dst"), StreamFile({{"b", "keep"}, {"a", "1"}, {"c", "333"}}, "FORK"));
    EXPECT_EQ(VELMEASWriteToFd(-1, dst), -1);
}

/* Many attributes, a name the source holds twice (the last value counts): the image is the
 * one a write of each new attribute in turn would leave. */
TEST_F(EaStream, CopyingManyAttributesLeavesTheImageOfOneWriteEach)
{
    std::vector<velmtest::Attr> srcAttrs = {{"dup", "first"}}, want = {{"keep", "k"}};
    for (int i = 0; i < 600; i++) {
        // Lengths run from 0 to 6, so empty values are copied too.
        srcAttrs.push_back({"n" + std::to_string(i), std::string((size_t)(i % 7), (char)('a' + i % 26))});
        want.push_back(srcAttrs.back());
    }
    srcAttrs.push_back({"keep", "other"});
    // The later "dup" decides both value and place: the attribute is expected once, after all the
    // others, holding "last".
    srcAttrs.push_back({"dup", "last"});
    want.push_back({"dup", "last"});
    sb.Write("/src", StreamFile(srcAttrs));
    sb.Write("/dst", StreamFile({{"keep", "k"}}, "FORK"));
    int src = OpenRw("/src", O_RDONLY), dst = OpenRw("/dst", O_RDWR);
    EXPECT_EQ(VELMEASWriteToFd(src, dst), -2) << "the one the destination has fails";
    EXPECT_EQ(sb.Read("/dst"), StreamFile(want, "FORK"));
}

// In remove mode the buffer receives the values that remain, joined: "11" and "3" make "113", so 2
// bytes are too few and 3 are enough. The header and entries in memory are then those of a file
// without "bb".
TEST_F(EaStream, RemoveModeDropsTheEntryFromTheImage)
{
    sb.Write("/f", StreamFile({{"a", "11"}, {"bb", "2222"}, {"c", "3"}}));
    int fd = OpenRw("/f", O_RDWR);
    VELMEASTREAM *s = VELMEASOpen(fd, VELM_EAS_LOCK_WRITE);
    ASSERT_NE(s, nullptr);
    char buf[16] = {0};
    EXPECT_EQ(VELMEASUpdateEntry(s, 1, buf, 2, 1), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BUFFER_SMALL);
    ASSERT_EQ(VELMEASUpdateEntry(s, 1, buf, 3, 1), 0);
    EXPECT_EQ(std::string(buf, 3), "113");
    EXPECT_EQ(s->header.numAttrs, 2);
    EXPECT_EQ(s->header.dataLength, 3u);
    // Each remaining entry takes 16 bytes after the 120 bytes before the table, so the data starts
    // at 152 instead of 168.
    EXPECT_EQ(s->header.dataStart, 120u + 16 + 16);
    EXPECT_EQ(s->pEntries[1].offset, s->header.dataStart + 2);
    EXPECT_EQ(VELMEASClose(s), 0);
}

TEST_F(EaStream, AWriteBeyondTheThirtyTwoBitFieldsIsRefusedAndChangesNothing)
{
    sb.Write("/f", StreamFile({{"a", "1"}}));
    const std::string before = sb.Read("/f");
    int fd = OpenRw("/f", O_RDWR);
    VELMEASTREAM *s = VELMEASOpen(fd, VELM_EAS_LOCK_WRITE);
    ASSERT_NE(s, nullptr);
    // The length 0xFFFFFFF1 would still fit its field, but added to a data start of at least 136
    // it passes 32 bits.
    EXPECT_EQ(VELMEASWrite(s, "b", "x", 1, 0xFFFFFFF0u, 0), -1);
    EXPECT_EQ(VELMEASWrite(s, "a", "x", 1, 0xFFFFFFF0u, VELM_EAS_REPLACE), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    // The name's length byte counts the NUL, so 255 characters need 256, which one byte cannot
    // hold.
    EXPECT_EQ(VELMEASWrite(s, std::string(255, 'n').c_str(), "x", 1, 0, 0), -1);
    EXPECT_EQ(s->header.numAttrs, 1);
    EXPECT_EQ(sb.Read("/f"), before);
    EXPECT_EQ(ValueOf(s, "a"), "1");
    EXPECT_EQ(VELMEASClose(s), 0);
}

struct BadFile {
    const char *what;
    std::string bytes;
};
// GoogleTest finds this by argument lookup and prints the case's description instead of its raw
// bytes.
void PrintTo(const BadFile &c, std::ostream *os) { *os << c.what; }

// Overwrites four bytes in big-endian order, as the format stores its numbers: 100 becomes 00 00
// 00 64. The caller must keep at + 4 within the string.
std::string WithWord(std::string s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        s[at + i] = (char)(v >> (24 - 8 * i));
    return s;
}
std::string WithHalf(std::string s, size_t at, uint16_t v)
{
    s[at] = (char)(v >> 8);
    s[at + 1] = (char)v;
    return s;
}

// The offsets in the cases below depend on this image: entries at 120 and 136, values at 152
// ("1234") and 156 ("xy"), and the fork at 158, for 162 bytes in all. Changing a name or a value
// here shifts them.
const std::string kGood = StreamFile({{"a", "1234"}, {"name", "xy"}}, "FORK");

// Each case breaks one rule of the good file. An entry holds its offset at +0, its length at +4,
// its name length at +10 and the name from +11. A second value at 154 therefore lands inside the
// first one's 152 to 156, and even an empty value at 153 is refused.
std::vector<BadFile> BadFiles()
{
    return {
        {"shorter than the header", kGood.substr(0, 60)},
        {"three descriptors", WithHalf(kGood, 24, 3)},
        {"no FinderInfo descriptor", WithWord(kGood, 26, 7)},
        {"FinderInfo beyond the file", WithWord(kGood, 34, 0x7FFFFFFF)},
        {"fork beyond the file", WithWord(kGood, 46, 100)},
        {"data area beyond the FinderInfo", WithWord(kGood, 100, 0x1000)},
        {"data start inside the header", WithWord(kGood, 96, 100)},
        {"more entries than the table holds", WithHalf(kGood, 118, 9)},
        {"value before the data area", WithWord(kGood, 120, 10)},
        {"value past the data area", WithWord(kGood, 124, 0xFFFFFFF0u)},
        {"value inside another", WithWord(kGood, 136, 154)},
        {"empty value inside another", WithWord(WithWord(kGood, 136, 153), 140, 0)},
        {"name with a NUL inside", [] {
             std::string s = kGood;
             s[120 + 10] = 5;
             return s;
         }()},
        {"name without its NUL", [] {
             std::string s = kGood;
             s[136 + 11 + 4] = 'X';
             return s;
         }()},
        {"name length zero", [] {
             std::string s = kGood;
             s[120 + 10] = 0;
             return s;
         }()},
        {"name running past the table", [] {
             std::string s = kGood;
             s[136 + 10] = (char)200;
             return s;
         }()},
    };
}

class EaStreamMalformed : public velmtest::EaTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(EaStreamMalformed, IsRefusedAsUnreadable)
{
    sb.Write("/._x", GetParam().bytes);
    int fd = OpenRw("/._x", O_RDWR);
    // Cleared first, so that the read error checked below must come from this open.
    VLIBCErrSet(0);
    EXPECT_EQ(VELMEASOpen(fd, VELM_EAS_LOCK_WRITE), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_READ);
    EXPECT_EQ(VELMEASAttrCountGet(fd), -1);
    // The lock was given back with the refusal.
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    // The test's own process would get the lock even if it still held one, so a child has to ask.
    // The zeroed range covers the whole file, and F_SETLK fails at once instead of waiting.
    pid_t pid = fork();
    if (pid == 0)
        _exit(fcntl(fd, F_SETLK, &fl) == 0 ? 0 : 1);
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// GoogleTest takes no spaces in test names and no duplicates, so each description must stay
// distinct after CaseName has turned it into a name.
INSTANTIATE_TEST_SUITE_P(Cases, EaStreamMalformed, ::testing::ValuesIn(BadFiles()),
                         [](const auto &info) { return velmtest::CaseName(info.param.what); });

// Shows that the cases above are refused for their damage and not for something wrong in the file
// they start from.
TEST_F(EaStream, TheGoodFileOfTheMalformedCasesOpens)
{
    sb.Write("/._x", kGood);
    int fd = OpenRw("/._x", O_RDWR);
    VELMEASTREAM *s = VELMEASOpen(fd, VELM_EAS_LOCK_READ);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ValueOf(s, "name"), "xy");
    uint32_t pos = 0, len = 0;
    EXPECT_EQ(EASRForkPosGet(s, &pos, &len), 0);
    EXPECT_EQ(pos, kGood.size() - 4);
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(VELMEASClose(s), 0);
}

// A client may lay the values out in any order: a replace moves each by its own offset.
TEST_F(EaStream, ValuesOutOfTableOrderSurviveAReplace)
{
    /* a=AAAA b=BBBB with the data area holding b's value first. */
    const std::string file =
        WithWord(WithWord(StreamFile({{"a", "BBBB"}, {"b", "AAAA"}}, "FORK"), 120, 156), 136, 152);
    // As built, a's value lies at 152 and b's at 156. Swapping the two offsets gives a "AAAA" and
    // b "BBBB" without touching the data area.
    sb.Write("/._r", file);
    int fd = OpenRw("/._r", O_RDWR);
    VELMEASTREAM *s = VELMEASOpen(fd, VELM_EAS_LOCK_WRITE);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ValueOf(s, "a"), "AAAA");
    // Taking values by table order instead of by offset would mix the two up here. The tail "AA"
    // must come from a's own old value.
    ASSERT_EQ(VELMEASWrite(s, "a", "xy", 2, 0, VELM_EAS_REPLACE), 2);
    EXPECT_EQ(VELMEASClose(s), 0);
    EXPECT_EQ(sb.Read("/._r"), StreamFile({{"b", "BBBB"}, {"a", "xyAA"}}, "FORK"));
    s = VELMEASOpen(fd, VELM_EAS_LOCK_READ);
    ASSERT_NE(s, nullptr) << std::hex << VLIBCErrGet();
    EXPECT_EQ(ValueOf(s, "b"), "BBBB");
    EXPECT_EQ(VELMEASClose(s), 0);
}

TEST_F(EaStream, TheForkMovesBothWaysOverlappingChunks)
{
    std::string data(50000, '\0');
    // The second term breaks the 256-byte repetition of i * 7, so a chunk that lands in the wrong
    // place does not match by chance.
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (char)(i * 7 + i / 251);
    sb.Write("/f", data);
    int fd = OpenRw("/f", O_RDWR);
    ASSERT_EQ(ftruncate(fd, 60000), 0);
    // Moves 40000 bytes from 0 up to 10000. The ranges share 30000 bytes, so copying has to begin
    // at the far end or it would overwrite bytes not yet read.
    ASSERT_EQ(EASMoveRFork(fd, 40000, 10000, 0, 1), 0);
    std::string got = sb.Read("/f");
    EXPECT_EQ(got.substr(10000, 40000), data.substr(0, 40000));
    // The way back, from 10000 down to 3, overlaps as well and needs the opposite order, from the
    // front.
    ASSERT_EQ(EASMoveRFork(fd, 40000, 3, 10000, 0), 0);
    got = sb.Read("/f");
    EXPECT_EQ(got.substr(3, 40000), data.substr(0, 40000));
}

}  // namespace

namespace {

// Client files damaged at random (bytes changed, files cut): every reader refuses them or
// reads them inside their bounds, which AddressSanitizer watches, and a write either
// leaves a file that opens again or fails.
TEST_F(EaStream, RandomlyDamagedFilesAreReadSafely)
{
    // A fixed seed gives the same damage on every run, so a round number in a failure can be
    // reproduced.
    std::mt19937 rng(20261215);
    // A FinderInfo stretched to 3620 leaves a wide gap between the values and the fork. The block
    // cut from StreamFile at 82 goes back in at 82, so its absolute offsets still hold.
    Be mac = velmtest::AdHeader(VELM_AD_VERSION2, {{9, 50, 3570}, {2, 3620, 4}});
    std::string block = StreamFile({{"com.apple.quarantine", "0081;"}, {"user.x", "yy"}}).substr(82);
    mac.Zeros(32).Raw(block).PadTo(3620).Raw("FORK");
    const std::vector<std::string> seeds = {kGood, mac.Str(), StreamFile({{"a", "xyz"}})};
    int opened = 0, refused = 0;
    for (int round = 0; round < 600; round++) {
        std::string bytes = seeds[round % seeds.size()];
        int changes = 1 + (int)(rng() % 4);
        for (int c = 0; c < changes; c++)
            bytes[rng() % bytes.size()] = (char)rng();
        // About one file in five is also cut, possibly down to nothing.
        if (rng() % 5 == 0)
            bytes.resize(rng() % bytes.size());
        sb.Write("/._f", bytes);
        int fd = open(P("/._f").c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        VELMEASTREAM *s = VELMEASOpen(fd, VELM_EAS_LOCK_WRITE);
        if (!s) {
            refused++;
            EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_READ) << "round " << round;
        } else {
            opened++;
            const VELMEASHEADER &h = s->header;
            // Summed in 64 bits, since a damaged offset and length could wrap around in 32 and
            // appear to fit.
            for (int i = 0; i < h.numAttrs; i++)
                EXPECT_LE((uint64_t)s->pEntries[i].offset + s->pEntries[i].length, (uint64_t)h.dataStart + h.dataLength);
            // Damage that got past the open must not turn into an unreadable file through a write.
            // The stream is closed first so that the second open reads everything afresh.
            if (VELMEASWrite(s, "new", "v", 1, 0, VELM_EAS_REPLACE) == 1) {
                VELMEASClose(s);
                s = VELMEASOpen(fd, VELM_EAS_LOCK_READ);
                EXPECT_NE(s, nullptr) << "round " << round << ": a written file must open again";
            }
            if (s)
                VELMEASClose(s);
        }
        close(fd);
        // The copy gets the damaged bytes in a file of its own, because the write above may have
        // changed the first.
        sb.Write("/._g", bytes);
        int rc = EACopyAdouble(P("/._g").c_str(), P("/res").c_str(), VELM_EA_ADCOPY_FROM_AD);
        EXPECT_TRUE(rc == 0 || rc == -1 || rc == -5) << "round " << round << " gave " << rc;
        if (rc < 0) {
            EXPECT_FALSE(sb.Exists("/res"));
        }
        // Otherwise a result left by this round would look like output of a later copy that
        // failed.
        unlink(P("/res").c_str());
    }
    // Both outcomes have to occur, or the checks in one of the branches would never have run.
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
