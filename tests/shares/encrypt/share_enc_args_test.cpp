// The checks every action makes of its context before it touches anything.
#include <string.h>

#include "enc_fixture.hpp"
#include "vlib/error.h"
#include "vlib/root.h"

namespace {

using namespace velmtest;

class EncArgs : public velmtest::ShareEnc {};

TEST_F(EncArgs, ANullContextOrAnUnknownActionIsRefused)
{
    EXPECT_EQ(-1, VELMShareEncryptionAction(VELM_ENC_LOCK, nullptr));
    EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet());
    VELMSHAREENC ctx = Ctx("docs");
    // The context is valid in these calls, so it is the action alone that is refused, with an
    // error of its own.
    for (int action : {0, 10, -1}) {
        EXPECT_EQ(-1, VELMShareEncryptionAction(action, &ctx));
        EXPECT_EQ(VELM_ERR_ENC_ACTION, VLIBCErrGet());
    }
    EXPECT_TRUE(Logged("Unknown action: 10"));
}

TEST_F(EncArgs, NamesThatAreNoSinglePathComponentAreRefused)
{
    // The name becomes a file name in the key folder, so an empty one, a dot entry or one with a
    // slash could lead elsewhere.
    for (const char *name : {"", ".", "..", "../../etc/passwd", "a/b"}) {
        for (int action : {VELM_ENC_LOCK, VELM_ENC_UNLOCK, VELM_ENC_KEY_WRITE, VELM_ENC_KEY_VERIFY,
                           VELM_ENC_KEY_EXPORT}) {
            VELMSHAREENC ctx = Ctx(name, VELM_ENC_KEYMODE_HASH, "pw");
            EXPECT_EQ(-1, VELMShareEncryptionAction(action, &ctx)) << name << " " << action;
            EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet()) << name << " " << action;
        }
    }
    // The refusal comes before any work: no key folder is made and neither tool is run.
    EXPECT_FALSE(box.Exists(VELM_ENC_KEY_DIR));
    EXPECT_TRUE(fakes.Calls(kEncMount).empty());
    EXPECT_TRUE(fakes.Calls(kEncUmount).empty());

    /* A name that fills the whole field has no end. */
    VELMSHAREENC ctx = Ctx("x");
    // Overwrites the closing zero too, so the check has to stop at the field's size.
    memset(ctx.szName, 'a', sizeof(ctx.szName));
    EXPECT_EQ(-1, VELMShareEncryptionAction(VELM_ENC_KEY_VERIFY, &ctx));
    EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet());
}

TEST_F(EncArgs, ActionsOnARecordNeedTheRecord)
{
    for (int action : {VELM_ENC_STORE_PATH, VELM_ENC_KEY_RENAME, VELM_ENC_REMOVE, VELM_ENC_DELETE}) {
        // Ctx leaves pShare null, which is what these four actions refuse; the name itself is
        // valid.
        VELMSHAREENC ctx = Ctx("docs");
        EXPECT_EQ(-1, VELMShareEncryptionAction(action, &ctx)) << action;
        EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet()) << action;
    }
}

TEST_F(EncArgs, AKeyPathThatDoesNotFitIsRefusedNotCut)
{
    // Copied into a string, since the root is changed below and has to be put back from it.
    const std::string root = VLIBCRootGet();
    // 4100 characters alone exceed Linux's PATH_MAX of 4096, before the key's folder and name are
    // added.
    const std::string longRoot = root + "/" + std::string(4100, 'r');
    VELMSHAREENC ctx = Ctx("docs", VELM_ENC_KEYMODE_HASH, "pw");
    VLIBCRootSet(longRoot.c_str());
    int ret = VELMShareEncryptionAction(VELM_ENC_KEY_VERIFY, &ctx);
    int err = VLIBCErrGet();
    // Result and error are saved and the root restored before the checks, so these run with the
    // normal root.
    VLIBCRootSet(root.c_str());
    EXPECT_EQ(-1, ret);
    EXPECT_EQ(0xBF00, err);
    // The field must stay empty; a cut path could name some other file.
    EXPECT_EQ(0, ctx.szKeyPath[0]);
}

TEST_F(EncArgs, StorePathIsFilledOnceFromTheRecord)
{
    velmtest::ShareHolder rec;
    VELMSHARE t = velmtest::ShareTemplate("secret", "/volume1/secret");
    rec.p = VELMShareAlloc(&t);
    ASSERT_NE(nullptr, rec.p);
    VELMSHAREENC ctx = Ctx("secret");
    ctx.pShare = rec.p;
    ASSERT_EQ(0, VELMShareEncryptionAction(VELM_ENC_STORE_PATH, &ctx));
    // The last component is put between "@" signs: /volume1/secret gives /volume1/@secret@.
    EXPECT_STREQ("/volume1/@secret@", ctx.szEncPath);
    snprintf(ctx.szEncPath, sizeof(ctx.szEncPath), "%s", "/volume2/@kept@");
    // A path already present wins over the record, so the second call changes nothing.
    ASSERT_EQ(0, VELMShareEncryptionAction(VELM_ENC_STORE_PATH, &ctx));
    EXPECT_STREQ("/volume2/@kept@", ctx.szEncPath);
}

}  // namespace
