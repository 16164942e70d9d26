// The model's support of the built-in services and the service ids of share names.
#include <gtest/gtest.h>

#include <string>

#include "case_name.hpp"
#include "sandbox.hpp"
#include "velm/service.h"
#include "vlib/error.h"

using velmtest::Sandbox;

namespace {

class ServiceSupport : public ::testing::Test {
protected:
    // Writes the key="value" lines that the support query reads; a test that skips this call runs
    // with no defaults file.
    void Model(const std::string &keys) { sb.Write("/etc.defaults/velminfo.conf", keys); }
    Sandbox sb;
};

struct SupportCase {
    const char *what;
    const char *defaults;
    int id;
    int expected;
};

// gtest finds this by argument lookup and prints the words of the case on a failure, in place of
// its raw bytes.
void PrintTo(const SupportCase &c, std::ostream *os)
{
    *os << c.what;
}

class ServiceSupportTable : public ServiceSupport,
                            public ::testing::WithParamInterface<SupportCase> {};

TEST_P(ServiceSupportTable, AnswersFromTheModelKeys)
{
    Model(GetParam().defaults);
    EXPECT_EQ(GetParam().expected, VELMServiceIsSupported(GetParam().id));
}

// Photo is supported although supportphoto is "no", because supportmediaservice is "YES": one of
// several keys is enough, and the case of the value does not count. "yes     x" has nine
// characters; cut to seven it would be "yes" and blanks, so the 0 shows that the whole value is
// compared.
const SupportCase kSupportCases[] = {
    {"web with supportweb", "supportweb=\"yes\"\n", VELM_SERVICE_WEB, 1},
    {"web without its key", "supportphoto=\"yes\"\n", VELM_SERVICE_WEB, 0},
    {"photo through the media service", "supportphoto=\"no\"\nsupportmediaservice=\"YES\"\n",
     VELM_SERVICE_PHOTO, 1},
    {"music through audio", "support_audio=\"Yes\"\n", VELM_SERVICE_MUSIC, 1},
    {"music through itunes", "supportitunes=\"yes\"\n", VELM_SERVICE_MUSIC, 1},
    {"video needs the media service", "supportphoto=\"yes\"\n", VELM_SERVICE_VIDEO, 0},
    {"download no", "support_download=\"no\"\n", VELM_SERVICE_DOWNLOAD, 0},
    {"netbackup", "netbkp=\"yes\"\n", VELM_SERVICE_NETBACKUP, 1},
    {"mysql", "supportmysql=\"yes\"\n", VELM_SERVICE_MYSQL, 1},
    {"surveillance", "supportsurveillance=\"yes\"\n", VELM_SERVICE_SURVEILLANCE, 1},
    {"a value longer than seven characters", "supportweb=\"yes     x\"\n", VELM_SERVICE_WEB, 0},
    {"a value that begins with yes", "supportweb=\"yesno\"\n", VELM_SERVICE_WEB, 0},
    {"homes has no key", "supportweb=\"yes\"\n", VELM_SERVICE_HOMES, 0},
    {"printer has no key", "supportweb=\"yes\"\n", VELM_SERVICE_PRINTER, 0},
    {"an unknown id", "supportweb=\"yes\"\n", 42, 0},
};

// gtest takes only letters, digits and underscores in these names, so the free text of the case
// goes through CaseName.
INSTANTIATE_TEST_SUITE_P(Ids, ServiceSupportTable, ::testing::ValuesIn(kSupportCases),
                         [](const auto &info) { return velmtest::CaseName(info.param.what); });

TEST_F(ServiceSupport, NoDefaultsFileMeansNoSupport)
{
    EXPECT_EQ(0, VELMServiceIsSupported(VELM_SERVICE_WEB));
}

TEST_F(ServiceSupport, ShareNamesOfSupportedServicesGiveTheirIds)
{
    // No audio or itunes key is set, so music, like video and photo, gets its id through
    // supportmediaservice alone.
    Model("supportmediaservice=\"yes\"\nsupportphoto=\"no\"\nsupportweb=\"yes\"\n"
          "netbkp=\"yes\"\nsupportsurveillance=\"no\"\n");
    EXPECT_EQ(VELM_SERVICE_PHOTO, VELMServiceIdGet("Photo"));
    // The case of a share name does not matter: "WEB" and "Photo" match too.
    EXPECT_EQ(VELM_SERVICE_WEB, VELMServiceIdGet("WEB"));
    EXPECT_EQ(VELM_SERVICE_NETBACKUP, VELMServiceIdGet("netbackup"));
    EXPECT_EQ(VELM_SERVICE_VIDEO, VELMServiceIdGet("video"));
    EXPECT_EQ(VELM_SERVICE_MUSIC, VELMServiceIdGet("music"));
    EXPECT_EQ(0, VELMServiceIdGet("surveillance"));
    /* homes has no capability key; printer, download and the databases are no shares. */
    EXPECT_EQ(0, VELMServiceIdGet("homes"));
    EXPECT_EQ(0, VELMServiceIdGet("printer"));
    EXPECT_EQ(0, VELMServiceIdGet("download"));
    EXPECT_EQ(0, VELMServiceIdGet("mysql"));
    // The whole name must match; one letter more and there is no id.
    EXPECT_EQ(0, VELMServiceIdGet("photos"));
}

TEST_F(ServiceSupport, MissingOrEmptyNameIsABadParameter)
{
    // The cast gives both elements one type; a bare nullptr beside "" would leave the loop's list
    // without a deducible type.
    for (const char *name : {static_cast<const char *>(nullptr), ""}) {
        // Cleared in each round, so the error of the null name cannot pass for that of the empty
        // one.
        VLIBCErrSet(0);
        EXPECT_EQ(0, VELMServiceIdGet(name));
        EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet());
    }
}

}  // namespace
