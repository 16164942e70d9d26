// Progress of a space change as the caller's callback sees it: the event, a list of one item
// (or none), no space; nothing without a callback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sandbox.hpp"
#include "velm/space_expand.h"

namespace {

// listGiven keeps a null list apart from an empty one, which would look the same in items.
struct Seen {
    int event;
    std::vector<std::string> items;
    bool listGiven;
    bool spaceGiven;
};

// Global because the callback has no argument through which a test could pass its own store.
std::vector<Seen> g_seen;

void Record(SPACE_PROGRESS *p)
{
    Seen s{p->event, {}, p->pItems != nullptr, p->pSpace != nullptr};
    // Items are copied into strings so that they can be checked after the call, whatever becomes
    // of the list.
    for (int i = 0; p->pItems && i < p->pItems->nItem; ++i)
        s.items.push_back(VLIBCSzListGet(p->pItems, i));
    g_seen.push_back(s);
}

class SpaceProgress : public ::testing::Test {
protected:
    void SetUp() override { g_seen.clear(); }
    void TearDown() override { g_seen.clear(); }
    SPACE_TASK_CTX ctx{};
};

TEST_F(SpaceProgress, EachCallGetsItsEventAndItem)
{
    // The context does carry a space, so the check at the end shows that it is withheld and not
    // merely absent.
    SPACE_INFO space{};
    ctx.pSpace = &space;
    ctx.fnProgress = Record;
    VELMSpaceProgressNotify(&ctx, SPACE_PROGRESS_MIGRATE_BEGIN, "/volume1");
    VELMSpaceProgressNotify(&ctx, 5, "/dev/md2");
    VELMSpaceProgressNotify(&ctx, SPACE_PROGRESS_CHANGE_END, nullptr);
    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[0].event, SPACE_PROGRESS_MIGRATE_BEGIN);
    EXPECT_EQ(g_seen[0].items, std::vector<std::string>{"/volume1"});
    EXPECT_EQ(g_seen[1].event, 5);
    EXPECT_EQ(g_seen[1].items, std::vector<std::string>{"/dev/md2"});
    EXPECT_EQ(g_seen[2].event, SPACE_PROGRESS_CHANGE_END);
    EXPECT_TRUE(g_seen[2].listGiven) << "no item: an empty list, not none";
    EXPECT_TRUE(g_seen[2].items.empty());
    for (const Seen &s : g_seen)
        EXPECT_FALSE(s.spaceGiven) << "the space is not handed on";
}

TEST_F(SpaceProgress, NoCallbackOrNoContextSendsNothing)
{
    // ctx is still zeroed here, so its callback is null; the second call has no context at all.
    VELMSpaceProgressNotify(&ctx, 4, "/dev/md2");
    VELMSpaceProgressNotify(nullptr, 4, "/dev/md2");
    EXPECT_TRUE(g_seen.empty());
}

}  // namespace
