// The space meta status file: records written as sections, read back through a filter.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "sandbox.hpp"
#include "velm/space_meta.h"
#include "vlib/error.h"

using velmtest::Sandbox;

namespace {

// Builds lists of space records, dumps them to the status file and reads them back, checking both
// the text on disk and the records that return. Tests concerned with reading alone write the file
// by hand, so a fault in the dump cannot hide one in the reader. Lists are flattened to strings
// for comparison and then released with VELMSpaceMetaListFree, whether they were pushed here or
// returned by a look-up. The last suite works on lists in memory and needs no sandbox.
SPACE_META *Meta(const char *name, const char *desc, const char *reuse)
{
    // The record comes from the library's own allocator because the tests release it through the
    // library's list free. The bounded prints cut a text that is longer than its field.
    SPACE_META *rec = VELMSpaceMetaAlloc();
    snprintf(rec->name, sizeof(rec->name), "%s", name);
    snprintf(rec->desc, sizeof(rec->desc), "%s", desc);
    snprintf(rec->reuse_space_id, sizeof(rec->reuse_space_id), "%s", reuse);
    return rec;
}

// Each record becomes name|desc|reuse id in list order, so one comparison covers content, order
// and count; a null list gives an empty vector.
std::vector<std::string> Rows(const SPACE_META *list)
{
    std::vector<std::string> out;
    for (; list; list = list->next)
        out.push_back(std::string(list->name) + "|" + list->desc + "|" + list->reuse_space_id);
    return out;
}

class SpaceMeta : public ::testing::Test {
protected:
    // Only the folder is made. Each test starts without a status file, which the test for a
    // missing file relies on.
    void SetUp() override { sb.Mkdir("/tmp/space"); }
    Sandbox sb;
};

TEST_F(SpaceMeta, DumpWritesSectionsAndReadsBack)
{
    SPACE_META *list = nullptr;
    VELMSpaceMetaPush(&list, Meta("/dev/md0", "my volume", "reuse_1"));
    VELMSpaceMetaPush(&list, Meta("/dev/vg1/lv1", "", ""));
    // The line break in this description must come back as a space, since the file keeps one key
    // to a line.
    VELMSpaceMetaPush(&list, Meta("/dev/md1", "two\nlines", "reuse_2"));
    ASSERT_EQ(VELMSpaceMetaDump2File(list), 0);
    VELMSpaceMetaListFree(list);
    EXPECT_EQ(sb.Read(SPACE_META_FILE),
              "[/dev/md0]\n\t desc=\"my volume\"\n\t reuse_space_id=\"reuse_1\"\n"
              "[/dev/vg1/lv1]\n\t desc=\"\"\n\t reuse_space_id=\"\"\n"
              "[/dev/md1]\n\t desc=\"two lines\"\n\t reuse_space_id=\"reuse_2\"\n");
    struct stat st;
    ASSERT_EQ(stat(sb.Path(SPACE_META_FILE).c_str(), &st), 0);
    // The mask keeps the permission, set-id and sticky bits and drops the file type, so a stray
    // special bit would fail the check too.
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    SPACE_META *read = nullptr;
    // The return value is the number of records read, and a null filter selects them all.
    EXPECT_EQ(VELMSpaceMetaEnum(nullptr, &read), 3);
    EXPECT_EQ(Rows(read), (std::vector<std::string>{"/dev/md0|my volume|reuse_1", "/dev/vg1/lv1||",
                                                    "/dev/md1|two lines|reuse_2"}));
    VELMSpaceMetaListFree(read);

    // An empty list leaves an empty file; nothing of the temporary file stays behind.
    ASSERT_EQ(VELMSpaceMetaDump2File(nullptr), 0);
    EXPECT_EQ(sb.Read(SPACE_META_FILE), "");
    EXPECT_EQ(sb.List("/tmp/space"), std::vector<std::string>{"space_meta.status"});
}

// A name is a space path, partly from disk bytes: one with line breaks stays one section
// and makes none of its own that would hide a real space's reuse id.
TEST_F(SpaceMeta, NameWithLineBreaksStaysOneSection)
{
    SPACE_META *list = nullptr;
    // Written as it stands, this name would open a second [/dev/md3] section carrying an empty
    // reuse id. Both line feeds and the final carriage return must become spaces, while the tab is
    // kept, as the expected row below shows.
    VELMSpaceMetaPush(&list, Meta("/dev/vg1/x\n[/dev/md3]\n\t reuse_space_id=\"\"\r", "", "reuse_1"));
    VELMSpaceMetaPush(&list, Meta("/dev/md3", "", "reuse_3"));
    ASSERT_EQ(VELMSpaceMetaDump2File(list), 0);
    VELMSpaceMetaListFree(list);
    SPACE_META *read = nullptr;
    EXPECT_EQ(VELMSpaceMetaEnum(nullptr, &read), 2);
    EXPECT_EQ(Rows(read), (std::vector<std::string>{"/dev/vg1/x [/dev/md3] \t reuse_space_id=\"\" ||reuse_1",
                                                    "/dev/md3||reuse_3"}));
    VELMSpaceMetaListFree(read);
    SPACE_META *md3 = nullptr;
    // Looking up the real space proves that its section is the one found, with reuse_3 intact.
    ASSERT_EQ(VELMSpaceMetaGet("/dev/md3", &md3), 0);
    EXPECT_EQ(Rows(md3), std::vector<std::string>{"/dev/md3||reuse_3"});
    VELMSpaceMetaListFree(md3);
}

TEST_F(SpaceMeta, FailedDumpLeavesNoPartialFile)
{
    // The target cannot be replaced (a folder holds its name): -1 and no temporary file.
    sb.Write("/tmp/space/space_meta.status/keep", "x");
    SPACE_META *list = Meta("/dev/md0", "d", "reuse_1");
    EXPECT_EQ(VELMSpaceMetaDump2File(list), -1);
    VELMSpaceMetaListFree(list);
    EXPECT_EQ(sb.List("/tmp/space"), std::vector<std::string>{"space_meta.status"});
    EXPECT_EQ(sb.Read("/tmp/space/space_meta.status/keep"), "x");
}

TEST_F(SpaceMeta, FilterSelectsSections)
{
    // The sections are chosen to tell near matches apart: md1 has no keys, md2 lacks a reuse id,
    // and md3's reuse_10 begins with md0's reuse_1, so a prefix comparison would wrongly select
    // it.
    sb.Write(SPACE_META_FILE,
             "[/dev/md0]\n\t desc=\"first\"\n\t reuse_space_id=\"reuse_1\"\n"
             "[/dev/md1]\n"
             "[/dev/md2]\n\t desc=\"no id\"\n"
             "[/dev/md3]\n\t desc=\"first\"\n\t reuse_space_id=\"reuse_10\"\n"
             "[/dev/md4]\n\t reuse_space_id=\"reuse_1\"\n");
    char md0[] = "/dev/md0", md1[] = "/dev/md1", r1[] = "reuse_1", first[] = "first", none[] = "";
    // The filter's members stand in the order name, reuse id, description. A null member sets no
    // condition, and those that are set must all hold: reuse_1 with "first" leaves md0 alone,
    // though md4 shares the id and md3 the description. The row without a filter expects four
    // records from five sections, because md1 has no keys.
    const struct {
        const char *label;
        SPACE_META_FILTER filter;
        std::vector<std::string> rows;
    } cases[] = {
        {"all", {nullptr, nullptr, nullptr},
         {"/dev/md0|first|reuse_1", "/dev/md2|no id|", "/dev/md3|first|reuse_10", "/dev/md4||reuse_1"}},
        {"name", {md0, nullptr, nullptr}, {"/dev/md0|first|reuse_1"}},
        {"section without keys", {md1, nullptr, nullptr}, {}},
        {"reuse id exactly", {nullptr, r1, nullptr}, {"/dev/md0|first|reuse_1", "/dev/md4||reuse_1"}},
        {"absent key never matches", {nullptr, none, nullptr}, {}},
        {"desc", {nullptr, nullptr, first}, {"/dev/md0|first|reuse_1", "/dev/md3|first|reuse_10"}},
        {"desc and reuse id", {nullptr, r1, first}, {"/dev/md0|first|reuse_1"}},
    };
    for (const auto &c : cases) {
        SPACE_META *out = nullptr;
        EXPECT_EQ(VELMSpaceMetaEnum(&c.filter, &out), (int)c.rows.size()) << c.label;
        EXPECT_EQ(Rows(out), c.rows) << c.label;
        VELMSpaceMetaListFree(out);
    }
}

TEST_F(SpaceMeta, LongDescIsCutWhenRead)
{
    // Of the 600 characters 511 survive, which with the terminator makes 512. The reuse id on the
    // next line must still be read correctly after the cut.
    std::string desc(600, 'd');
    sb.Write(SPACE_META_FILE, "[/dev/md0]\n\t desc=\"" + desc + "\"\n\t reuse_space_id=\"reuse_3\"\n");
    SPACE_META *out = nullptr;
    ASSERT_EQ(VELMSpaceMetaGet("/dev/md0", &out), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out->desc), desc.substr(0, 511));
    EXPECT_STREQ(out->reuse_space_id, "reuse_3");
    EXPECT_EQ(out->next, nullptr);
    VELMSpaceMetaListFree(out);
}

TEST_F(SpaceMeta, MissingFileOrNameIsNotFound)
{
    // A recognisable address instead of null shows whether a look-up that finds nothing writes to
    // the output pointer.
    SPACE_META sentinel{};
    SPACE_META *out = &sentinel;
    EXPECT_EQ(VELMSpaceMetaEnum(nullptr, &out), 0);
    EXPECT_EQ(out, &sentinel) << "left unchanged";
    EXPECT_FALSE(sb.Exists(SPACE_META_FILE)) << "reading never creates it";
    // The error is cleared before each call so that the code checked afterwards comes from that
    // call. Enumerating a missing file gives 0 records, whereas asking for one name there is a
    // failure.
    VLIBCErrSet(0);
    EXPECT_EQ(VELMSpaceMetaGet("/dev/md0", &out), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_SECTION_EMPTY);

    sb.Write(SPACE_META_FILE, "[/dev/md0]\n\t desc=\"a\"\n\t reuse_space_id=\"\"\n");
    VLIBCErrSet(0);
    EXPECT_EQ(VELMSpaceMetaGet("/dev/md9", &out), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_SECTION_EMPTY);
    VLIBCErrSet(0);
    EXPECT_EQ(VELMSpaceMetaGet(nullptr, &out), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VELMSpaceMetaGet("/dev/md0", nullptr), -1);
}

TEST(SpaceMetaList, PushAndSearch)
{
    SPACE_META *list = nullptr;
    VLIBCErrSet(0);
    EXPECT_EQ(VELMSpaceMetaPush(&list, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    SPACE_META *a = Meta("/dev/md0", "same", "reuse_1"), *b = Meta("/dev/md1", "same", "reuse_2");
    SPACE_META stray{};
    // The second record arrives with a leftover link. Pushing must clear it, or the list would run
    // on into a stack object that the final free would then try to release.
    b->next = &stray;
    ASSERT_EQ(VELMSpaceMetaPush(&list, a), 0);
    ASSERT_EQ(VELMSpaceMetaPush(&list, b), 0);
    EXPECT_EQ(list, a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, nullptr) << "the appended record ends the list";

    char same[] = "same", r2[] = "reuse_2", md0[] = "/dev/md0", r9[] = "reuse_9";
    // Expected results are compared as pointers, so the search must hand out the list's own record
    // and not a copy. Where both records match, as with the description "same", the first one
    // wins.
    const struct {
        SPACE_META_FILTER filter;
        SPACE_META *found;
    } cases[] = {
        {{nullptr, nullptr, nullptr}, a},
        {{nullptr, nullptr, same}, a},
        {{nullptr, r2, same}, b},
        {{md0, r2, nullptr}, nullptr},
        {{nullptr, r9, nullptr}, nullptr},
    };
    for (const auto &c : cases) {
        SPACE_META *found = nullptr;
        EXPECT_EQ(VELMSpaceMetaSearch(&c.filter, list, &found), c.found ? 1 : 0);
        EXPECT_EQ(found, c.found);
    }
    VLIBCErrSet(0);
    // Unlike the enumeration, the search takes a null filter as a bad parameter: it returns 0, the
    // same as for no match, and only the error code tells the two apart.
    EXPECT_EQ(VELMSpaceMetaSearch(nullptr, list, nullptr), 0);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    // Both records belong to the list since they were pushed, so this one call releases them.
    VELMSpaceMetaListFree(list);
}

}  // namespace
