// The space map reader over real files with libxml2: every kind of space, the order rules
// of the elements, unknown attributes passed over, and the parse failed by a record it
// cannot take whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sandbox.hpp"
#include "velm/raid.h"
#include "velm/space.h"
#include "vlib/error.h"

using velmtest::LogCapture;
using velmtest::Sandbox;

namespace {

// The trailing "other" element is not a space and must not be counted, so the map yields four
// entries. Tests index those entries by document order, so a new space belongs at the end.
const char kMap[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<spaces>
	<space path="/dev/vg1" reference="@storage_pool" >
		<device>
			<lvm path="/dev/vg1" uuid="VG-UUID-1" designed_pv_counts="2" status="normal" total_size="1000" free_size="200" pe_size="4194304">
				<raids>
					<raid path="/dev/md2" uuid="aa:01" level="raid5+spare" version="1.2">
					</raid>
					<raid path="/dev/md3" uuid="aa:02" level="raid1" version="1.2">
					</raid>
				</raids>
			</lvm>
		</device>
		<reference>
			<volumes>
				<volume path="/volume1" dev_path="/dev/vg1/volume_1">
				</volume>
			</volumes>
			<iscsitrgs>
				<iscsitrg path="iqn.2000-01.com.velm:lun1" dev_path="/dev/vg1/iscsi_1">
				</iscsitrg>
			</iscsitrgs>
		</reference>
	</space>
	<space path="/dev/md4" reference="/volume2" >
		<device>
			<raid path="/dev/md4" uuid="bb:01" level="raid6" version="1.2">
			</raid>
		</device>
		<reference>
			<volume path="/volume2" dev_path="/dev/md4">
			</volume>
		</reference>
	</space>
	<space path="/dev/md5" reference="@unused" >
		<device>
			<raid path="/dev/md5" uuid="cc:01" level="linear" version="1.2">
			</raid>
		</device>
		<reference>
		</reference>
	</space>
	<space path="/dev/md6" reference="@ssd_cache:ssd_1" >
		<device>
			<raid path="/dev/md6" uuid="dd:01" level="raid0" version="1.2">
			</raid>
		</device>
		<reference>
		</reference>
	</space>
	<other path="/dev/md9"/>
</spaces>
)";

// Each test gets its own sandbox and one result list, which the fixture owns. Parse replaces that
// list and TearDown frees the last one, so tests only borrow pointers into it.
class SpaceMap : public ::testing::Test {
protected:
    // A test may end on a failed or empty parse, so the free function is also called here with a
    // null list.
    void TearDown() override { VELMSpaceInfoListFree(list); }
    int Parse(const std::string &text)
    {
        sb.Write("/tmp/space/space_mapping.xml", text);
        // Parse may run many times in one test, so the previous result is released first. Pointers
        // obtained earlier from Spaces() dangle after this.
        VELMSpaceInfoListFree(list);
        // Without this reset, a failed parse could leave the freed list in place: TearDown would
        // free it twice, and the checks for a null list would mean nothing.
        list = nullptr;
        return VELMSpaceMapFileParse("/tmp/space/space_mapping.xml", &list);
    }
    // Flattens the linked list into a vector so tests can index it. The order is that of the list,
    // and the pointers stay owned by the fixture.
    std::vector<SPACE_INFO *> Spaces()
    {
        std::vector<SPACE_INFO *> out;
        for (SPACE_INFO *s = list; s; s = s->pNext)
            out.push_back(s);
        return out;
    }
    // Renders each array as "path uuid level", with the level as its numeric enum value. A raid1
    // array /dev/md3 with uuid aa:02 becomes "/dev/md3 aa:02 2", so one comparison covers all
    // three fields.
    static std::vector<std::string> Arrays(const SPACE_INFO *s)
    {
        std::vector<std::string> out;
        for (const RAID_LIST *n = s->pRaidList; n; n = n->pNext)
            out.push_back(std::string(n->pInfo->szPath) + " " + n->pInfo->szUUID + " " +
                          std::to_string(n->pInfo->level));
        // Sorting keeps the expectations independent of the order in which the reader links its
        // arrays.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Returns only the opening tag, so the caller adds the children and "</space>". Values go in
    // unescaped, which means a caller must write XML entities itself.
    static std::string Space(const char *path, const char *ref)
    {
        return std::string("<space path=\"") + path + "\" reference=\"" + ref + "\" >";
    }

    Sandbox sb;
    SPACE_INFO *list = nullptr;
};

TEST_F(SpaceMap, ReadsEveryKindOfSpace)
{
    ASSERT_EQ(Parse(kMap), 4);
    auto s = Spaces();
    // Fatal on purpose: the indexing below would run past the vector if the returned count and the
    // list disagreed.
    ASSERT_EQ(s.size(), 4u);
    SPACE_INFO *pool = s[0];
    EXPECT_STREQ(pool->szPath, "/dev/vg1");
    EXPECT_STREQ(pool->szPoolPath, "/dev/vg1");
    EXPECT_EQ(pool->spaceType, SPACE_TYPE_POOL);
    EXPECT_STREQ(pool->szReference, "@storage_pool");
    ASSERT_NE(pool->pVG, nullptr);
    EXPECT_STREQ(pool->pVG->szPath, "/dev/vg1");
    EXPECT_STREQ(pool->pVG->szName, "vg1");
    EXPECT_STREQ(pool->pVG->szUUID, "VG-UUID-1");
    EXPECT_EQ(pool->pVG->designedPVCount, 2);
    EXPECT_EQ(pool->pVG->status, LVM_VG_STATUS_NORMAL);
    EXPECT_EQ(pool->pVG->ullTotalSize, 1000u);
    EXPECT_EQ(pool->pVG->ullFreeSize, 200u);
    EXPECT_EQ(pool->pVG->ullExtentSize, 4194304u);
    // A RAID 5 array with a spare reads back as RAID 5.
    EXPECT_EQ(Arrays(pool), (std::vector<std::string>{"/dev/md2 aa:01 4", "/dev/md3 aa:02 2"}));
    ASSERT_EQ(pool->pVG->pPVList->nItem, 2);
    LVM_LV_INFO *lv = pool->pVG->pLVList;
    ASSERT_NE(lv, nullptr);
    EXPECT_EQ(lv->kind, LVM_LV_KIND_VOLUME);
    EXPECT_STREQ(lv->szName, "volume_1");
    EXPECT_STREQ(lv->szPath, "/dev/vg1/volume_1");
    // The mapper path joins the group name and the volume name with a hyphen: vg1 and volume_1,
    // both taken from /dev/vg1/volume_1, give vg1-volume_1.
    EXPECT_STREQ(lv->szMapperPath, "/dev/mapper/vg1-volume_1");
    EXPECT_STREQ(lv->szReference, "/volume1");
    ASSERT_NE(lv->pNext, nullptr);
    // The enclosing element decides the kind, volume or iscsitrg, and both kinds share one list in
    // document order.
    EXPECT_EQ(lv->pNext->kind, LVM_LV_KIND_ISCSI);
    EXPECT_STREQ(lv->pNext->szReference, "iqn.2000-01.com.velm:lun1");
    EXPECT_EQ(lv->pNext->pNext, nullptr);

    EXPECT_EQ(s[1]->spaceType, SPACE_TYPE_VOLUME);
    EXPECT_STREQ(s[1]->szReference, "/volume2");
    // A raid placed directly under the device, with no lvm around it, gives a space without a
    // volume group; its array hangs on the space itself.
    EXPECT_EQ(s[1]->pVG, nullptr);
    EXPECT_EQ(Arrays(s[1]), std::vector<std::string>{"/dev/md4 bb:01 8"});
    EXPECT_EQ(s[2]->spaceType, SPACE_TYPE_UNUSED);
    EXPECT_EQ(Arrays(s[2]), std::vector<std::string>{"/dev/md5 cc:01 32"});
    EXPECT_EQ(s[3]->spaceType, SPACE_TYPE_SSD_CACHE);
    // Only the part after the colon is kept: "@ssd_cache:ssd_1" selects the cache type and leaves
    // "ssd_1" as the reference.
    EXPECT_STREQ(s[3]->szReference, "ssd_1");
}

TEST_F(SpaceMap, ReferenceKindsAndElementOrder)
{
    // "@ssd_cache" alone, a volume element that makes an iSCSI reference a volume, and a
    // pool whose reference comes before its device.
    std::string text = "<spaces>" + Space("/dev/md6", "@ssd_cache") + "</space>" +
                       Space("/dev/md7", "iqn.x") +
                       "<reference><volume path=\"/volume7\" dev_path=\"/dev/md7\"/></reference>"
                       "</space>" +
                       Space("/dev/vg2", "@storage_pool") +
                       "<reference><volumes><volume path=\"/volume3\" dev_path=\"/dev/vg2/volume_3\"/>"
                       "</volumes></reference><device><lvm path=\"/dev/vg2\"/></device></space>"
                       "</spaces>";
    // The capture must exist before the parse, because the message about element order is logged
    // while the file is being read.
    LogCapture log;
    ASSERT_EQ(Parse(text), 3);
    auto s = Spaces();
    EXPECT_EQ(s[0]->spaceType, SPACE_TYPE_SSD_CACHE);
    EXPECT_STREQ(s[0]->szReference, "");
    EXPECT_EQ(s[1]->spaceType, SPACE_TYPE_VOLUME);
    // The path of the volume element replaces the "iqn.x" given on the space tag, so the type and
    // the reference both follow the element.
    EXPECT_STREQ(s[1]->szReference, "/volume7");
    EXPECT_EQ(s[2]->spaceType, SPACE_TYPE_POOL);
    ASSERT_NE(s[2]->pVG, nullptr);
    // The volumes were met before any lvm element had set up the group, so they are not attached
    // to it. The space still counts, and the log line is the only sign.
    EXPECT_EQ(s[2]->pVG->pLVList, nullptr);
    EXPECT_TRUE(log.Contains("<reference> SHOULD not be in front of <devices>"));
}

TEST_F(SpaceMap, UnknownAttributesArePassedOverAndTheRecordStays)
{
    std::string text = "<spaces>" + Space("/dev/vg1", "@storage_pool") +
                       "<device><lvm path=\"/dev/vg1\" colour=\"red\" uuid=\"V1\"><raids>"
                       "<raid path=\"/dev/md2\" uuid=\"u2\" level=\"raid1\" state=\"clean\"/>"
                       "<raid path=\"/dev/md3\" uuid=\"u3\" level=\"raid9\"/>"
                       "</raids></lvm></device><reference><volumes>"
                       "<volume path=\"/volume1\" dev_path=\"/dev/vg1/volume_1\" x=\"1\"/>"
                       "</volumes></reference></space></spaces>";
    LogCapture log;
    ASSERT_EQ(Parse(text), 1);
    EXPECT_TRUE(log.Contains("Unknown attr: 'colour'"));
    EXPECT_TRUE(log.Contains("Unknown attr: 'state'"));
    EXPECT_TRUE(log.Contains("bad parameters: raid_level='raid9'"));
    ASSERT_NE(list->pVG, nullptr);
    EXPECT_STREQ(list->pVG->szUUID, "V1");
    // An unknown level does not drop the array: raid9 is logged and md3 stays with level 0, next
    // to raid1, which reads as 2.
    EXPECT_EQ(Arrays(list), (std::vector<std::string>{"/dev/md2 u2 2", "/dev/md3 u3 0"}));
    ASSERT_NE(list->pVG->pLVList, nullptr);
    EXPECT_STREQ(list->pVG->pLVList->szReference, "/volume1");
}

// A record that cannot be read whole fails the parse, as broken XML does: a reader left
// with the other spaces would take the disks and names of this one for free.
TEST_F(SpaceMap, ARecordThatCannotBeReadWholeFailsTheParse)
{
    const std::string good = Space("/dev/md4", "/volume4") + "<device><raid path=\"/dev/md4\" uuid=\"u4\"/></device></space>";
    // With "/dev/" in front this makes a path of 135 characters, used below once as a space path
    // and once as a dev_path.
    const std::string longText(130, 'x');
    // In order: a raid uuid of 144 characters, an overlong space path, an lvm uuid of 300
    // characters, a dev_path that is a bare name without its group directory, and an overlong
    // dev_path.
    const std::string cases[] = {
        Space("/dev/md2", "/volume1") + "<device><raid path=\"/dev/md2\" uuid=\"" + std::string(64 + 80, 'u') +
            "\" level=\"raid1\"/></device></space>",
        Space(("/dev/" + longText).c_str(), "/volume9") + "</space>",
        Space("/dev/vg1", "@storage_pool") + "<device><lvm path=\"/dev/vg1\" uuid=\"" + std::string(300, 'v') +
            "\"/></device></space>",
        Space("/dev/vg1", "@storage_pool") + "<device><lvm path=\"/dev/vg1\"/></device><reference><volumes>"
            "<volume path=\"/volume1\" dev_path=\"volume_1\"/></volumes></reference></space>",
        Space("/dev/md8", "/volume8") + "<reference><volume path=\"/volume8\" dev_path=\"/dev/" + longText +
            "\"/></reference></space>",
    };
    for (const std::string &bad : cases) {
        // The error code outlives a call, so it is cleared each round; otherwise the code from the
        // previous case could satisfy the check below.
        VLIBCErrSet(0);
        // Good records stand on both sides of the bad one, so the parse has to give up spaces it
        // had already read, not merely stop at the failure.
        EXPECT_EQ(Parse("<spaces>" + good + bad + good + "</spaces>"), -1) << bad;
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_MALFORMED) << bad;
        EXPECT_EQ(list, nullptr) << bad;
    }
}

TEST_F(SpaceMap, ValuesComeAsTheParserGivesThem)
{
    // libxml2 has already turned the entity into a plain ampersand when the reader gets the value,
    // so the reader must not decode it again.
    ASSERT_EQ(Parse("<spaces>" + Space("/dev/md2", "/volume&amp;1") + "</space></spaces>"), 1);
    EXPECT_STREQ(list->szReference, "/volume&1");
}

TEST_F(SpaceMap, BadFilesAndPaths)
{
    const struct {
        std::string text;
        const char *log;
    } cases[] = {
        {"<spaces><space", "Failed to parse /tmp/space/space_mapping.xml"},
        {"<volumes/>", "Bad root tag name volumes"},
        {"", "Failed to parse"},
    };
    for (const auto &c : cases) {
        // A fresh capture for each case keeps a message logged by an earlier one from matching.
        LogCapture log;
        VLIBCErrSet(0);
        EXPECT_EQ(Parse(c.text), -1) << c.text;
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_MALFORMED) << c.text;
        EXPECT_TRUE(log.Contains(c.log)) << log.All();
    }
    // A map that is there but cannot be read is no empty one.
    sb.Mkdir("/tmp/space/unreadable.xml");
    VLIBCErrSet(0);
    EXPECT_EQ(VELMSpaceMapFileParse("/tmp/space/unreadable.xml", &list), -1);
    EXPECT_NE(VLIBCErrGet(), 0);
    // A regular file used as a path component makes the lookup fail with something other than "no
    // such file", so this counts as an error, unlike the missing map below.
    sb.Write("/tmp/space/notafolder", "");
    EXPECT_EQ(VELMSpaceMapFileParse("/tmp/space/notafolder/space_mapping.xml", &list), -1);
    // A map that does not exist is a valid state with no spaces, hence 0 and not -1.
    EXPECT_EQ(VELMSpaceMapFileParse("/tmp/space/missing.xml", &list), 0);
    // This file was never created either, yet the result is -1 where the missing .xml gave 0, so
    // the suffix is what gets it refused.
    EXPECT_EQ(VELMSpaceMapFileParse("/tmp/space/space_mapping.txt", &list), -1);
    EXPECT_EQ(VELMSpaceMapFileParse(nullptr, &list), -1);
    EXPECT_EQ(VELMSpaceMapFileParse("/tmp/space/space_mapping.xml", nullptr), -1);
    // A root without children is well formed and yields zero spaces, with the list left null.
    EXPECT_EQ(Parse("<spaces/>"), 0);
    EXPECT_EQ(list, nullptr);
}

}  // namespace
