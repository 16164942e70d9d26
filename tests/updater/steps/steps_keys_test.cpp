// Conversion steps on settings keys and DDNS and SMS sections, each run on a sandbox root
// with the files before and the files expected after.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "case_name.hpp"
#include "sandbox.hpp"
#include "steps_fixture.hpp"
#include "updt/steps.h"

namespace {

using Files = velmtest::StepFiles;
using KeyCase = velmtest::StepCase;

// Paths are given as the steps know them, and RunStepCase passes them to the sandbox to write and
// read. This file holds bare key="value" lines with no sections. The comparison is on the whole
// text, so a step must also leave the neighbouring keys and the line order as expected: maxlanport
// changes from 2 to 4 in place and x="1" stays below it.
const char *const kInfo = "/etc/velminfo.conf";
// Source of the model's values in these cases. Where a case writes it, the same text is listed
// again among the files after, so a step that altered the defaults would fail. The expected log
// parts spell this path out, so changing it here means changing them too.
const char *const kDefaults = "/etc.defaults/velminfo.conf";
// Keys sit under [section] headers, indented by a tab and with unquoted values. The expected text
// depends on that form: the heartbeat key must come out as a tab, the bare value yes, and a place
// at the end of its own section, before [Other].
const char *const kDdns = "/etc/ddns.conf";
// Sectioned like the DDNS file, but with quoted values. The provider case expects the keys in the
// order passwd, user, server, sms_enable, the reverse of the order before, because the exact text
// is compared and not just the set of keys.
const char *const kSms = "/usr/velm/etc/velmsms.conf";

// The six values differ so that a level landing under the wrong key shows. Disk and partition
// levels rotate as separate groups of three: 1, 2, 3 becomes 2, 3, 1 and 4, 5, 6 becomes 5, 6, 4.
// The eSATA partition line must stay last, since kLongLevel cuts the text at that key and appends
// its own 40-digit line; anything after it would be lost there.
const std::string kLevels = "usb_disk_warning_percent=\"1\"\n"
                            "sdcard_warning_percent=\"2\"\n"
                            "esata_disk_warning_percent=\"3\"\n"
                            "usb_partition_warning_percent=\"4\"\n"
                            "sdcard_partition_warning_percent=\"5\"\n"
                            "esata_partition_warning_percent=\"6\"\n";

// The levels with the eSATA partition level too long for its buffer.
const std::string kLongLevel = kLevels.substr(0, kLevels.rfind("esata_partition")) +
                               "esata_partition_warning_percent=\"" + std::string(40, '7') +
                               "\"\n";

// Each row gives the name, step, files before, result, files after and log part. Result 0 also
// covers having nothing to do, while the rows expecting -1 want their files unchanged. With
// kLongLevel the first five levels are readable and the sixth is not, so a step that wrote as it
// read would fail. An empty text after accepts an absent file too, so the installer mark rows do
// not prove that the mark survives. Files left out of the after list are not checked, and a null
// log part means the log is not checked, not that it must be empty.
const KeyCase kKeyCases[] = {
    {"configured set to no without an installer mark", MigrateSetConfigureToNo,
     {{kInfo, "configured=\"yes\"\n"}}, 0, {{kInfo, "configured=\"no\"\n"}},
     "[MigrateSetConfigureToNo] Success to set 'configured'"},
    {"web installer mark keeps configured", MigrateSetConfigureToNo,
     {{kInfo, "configured=\"yes\"\n"}, {"/.WEBINST_OK", ""}}, 0,
     {{kInfo, "configured=\"yes\"\n"}, {"/.WEBINST_OK", ""}}, nullptr},
    {"installer mark keeps configured", MigrateSetConfigureToNo,
     {{kInfo, "configured=\"yes\"\n"}, {"/.GRINST_OK", ""}}, 0,
     {{kInfo, "configured=\"yes\"\n"}, {"/.GRINST_OK", ""}}, nullptr},
    {"folder named like the mark is no mark", MigrateSetConfigureToNo,
     {{kInfo, "configured=\"yes\"\n"}, {"/.GRINST_OK/x", ""}}, 0,
     {{kInfo, "configured=\"no\"\n"}, {"/.GRINST_OK/x", ""}}, nullptr},

    {"maxlanport copied from the defaults", MigrateCheckInfoMaxLanPort,
     {{kDefaults, "maxlanport=\"4\"\n"}, {kInfo, "maxlanport=\"2\"\nx=\"1\"\n"}}, 0,
     {{kDefaults, "maxlanport=\"4\"\n"}, {kInfo, "maxlanport=\"4\"\nx=\"1\"\n"}},
     "[MigrateCheckInfoMaxLanPort] Success !"},
    {"maxlanport missing from the defaults", MigrateCheckInfoMaxLanPort,
     {{kDefaults, "unique=\"x\"\n"}, {kInfo, "maxlanport=\"2\"\n"}}, -1,
     {{kDefaults, "unique=\"x\"\n"}, {kInfo, "maxlanport=\"2\"\n"}},
     "failed to get maxlanport from /etc.defaults/velminfo.conf errno=[0x2000"},
    {"maxlanport longer than its buffer", MigrateCheckInfoMaxLanPort,
     {{kDefaults, "maxlanport=\"" + std::string(40, '9') + "\"\n"}, {kInfo, "a=\"b\"\n"}}, -1,
     {{kDefaults, "maxlanport=\"" + std::string(40, '9') + "\"\n"}, {kInfo, "a=\"b\"\n"}},
     "[MigrateCheckInfoMaxLanPort] Failed !"},

    {"deep sleep keys removed on a model without it", MigrateCheckDeepSleep,
     {{kDefaults, "unique=\"x\"\n"},
      {kInfo, "sata_deep_sleep_en=\"yes\"\nkeep=\"1\"\nsatadeepsleeptimer=\"30\"\n"}}, 0,
     {{kDefaults, "unique=\"x\"\n"}, {kInfo, "keep=\"1\"\n"}}, nullptr},
    {"deep sleep keys kept on a model with it", MigrateCheckDeepSleep,
     {{kDefaults, "sata_deep_sleep_en=\"no\"\n"},
      {kInfo, "sata_deep_sleep_en=\"yes\"\nsatadeepsleeptimer=\"30\"\n"}}, 0,
     {{kDefaults, "sata_deep_sleep_en=\"no\"\n"},
      {kInfo, "sata_deep_sleep_en=\"yes\"\nsatadeepsleeptimer=\"30\"\n"}}, nullptr},
    {"deep sleep value too long to read counts as present", MigrateCheckDeepSleep,
     {{kDefaults, "sata_deep_sleep_en=\"yesyesyes\"\n"}, {kInfo, "satadeepsleeptimer=\"30\"\n"}},
     0,
     {{kDefaults, "sata_deep_sleep_en=\"yesyesyes\"\n"}, {kInfo, "satadeepsleeptimer=\"30\"\n"}},
     nullptr},
    {"missing defaults file keeps the deep sleep keys", MigrateCheckDeepSleep,
     {{kInfo, "satadeepsleeptimer=\"30\"\n"}}, -1, {{kInfo, "satadeepsleeptimer=\"30\"\n"}},
     "Failed to read sata_deep_sleep_en from /etc.defaults/velminfo.conf[0x0900"},

    {"event password absent writes nothing", UpdateEventPassCrypt, {{kInfo, "a=\"b\"\n"}}, 0,
     {{kInfo, "a=\"b\"\n"}}, nullptr},
    {"old event password absent writes nothing", UpdateEventPassReEncrypt,
     {{kInfo, "eventpass=\"x\"\n"}}, 0, {{kInfo, "eventpass=\"x\"\n"}}, nullptr},
    {"old event password not Base64", UpdateEventPassReEncrypt,
     {{kInfo, "eventpasscrypted=\"ab*d\"\n"}}, -1, {{kInfo, "eventpasscrypted=\"ab*d\"\n"}},
     "VELMEncodingBase64Decode failed"},
    {"SMS password section missing", UpdateSMSPassReEncrypt,
     {{kSms, "[other]\n\tpasswd=\"QUJD\"\n"}}, 0, {{kSms, "[other]\n\tpasswd=\"QUJD\"\n"}},
     nullptr},
    {"SMS file missing", UpdateSMSPassReEncrypt, {}, 0, {{kSms, ""}}, nullptr},
    {"SMS password longer than its buffer", UpdateSMSPassReEncrypt,
     {{kSms, "[velmsms]\n\tpasswd=\"" + std::string(5000, 'A') + "\"\n"}}, -1,
     {{kSms, "[velmsms]\n\tpasswd=\"" + std::string(5000, 'A') + "\"\n"}}, "is too long"},

    {"heartbeat enabled for the maker's service", UpdateDDNSHeartbeat,
     {{kDdns, "[Velmaris]\n\tuser=u\n[Other]\n\tuser=o\n"}}, 0,
     {{kDdns, "[Velmaris]\n\tuser=u\n\tenable_heartbeat=yes\n[Other]\n\tuser=o\n"}}, nullptr},
    {"heartbeat left alone for an empty section", UpdateDDNSHeartbeat,
     {{kDdns, "[Velmaris]\n[Other]\n\tuser=o\n"}}, 0,
     {{kDdns, "[Velmaris]\n[Other]\n\tuser=o\n"}}, nullptr},
    {"heartbeat without the file", UpdateDDNSHeartbeat, {}, 0, {{kDdns, ""}}, nullptr},

    {"DNSPod account moves to the new provider", UpdateDDNSConfDNSPod,
     {{kDdns, "[DNSPod.com]\n\tprovider=DNSPod.com\n\tuser=u\n[Other]\n\tuser=o\n"}}, 0,
     {{kDdns, "[DNSPod.cn]\n\tprovider=DNSPod.cn\n\tuser=u\n[Other]\n\tuser=o\n"}},
     "UpdateDDNSConfDNSPod for DNSPod.cn Success"},
    {"DNSPod with both sections changes nothing", UpdateDDNSConfDNSPod,
     {{kDdns, "[DNSPod.com]\n\tuser=u\n[DNSPod.cn]\n\tuser=n\n"}}, 0,
     {{kDdns, "[DNSPod.com]\n\tuser=u\n[DNSPod.cn]\n\tuser=n\n"}}, nullptr},
    {"DNSPod empty new section receives the keys", UpdateDDNSConfDNSPod,
     {{kDdns, "[DNSPod.cn]\n[DNSPod.com]\n\tuser=u\n"}}, 0,
     {{kDdns, "[DNSPod.cn]\n\tprovider=DNSPod.cn\n\tuser=u\n"}},
     "UpdateDDNSConfDNSPod for DNSPod.cn Success"},
    {"DNSPod empty old section changes nothing", UpdateDDNSConfDNSPod,
     {{kDdns, "[DNSPod.com]\n[Other]\n\tuser=o\n"}}, 0,
     {{kDdns, "[DNSPod.com]\n[Other]\n\tuser=o\n"}}, nullptr},

    {"Orange replaced by clickatell", UpdateSMSProvider,
     {{kSms, "[velmsms]\n\tsms_enable=\"yes\"\n\tserver=\"Orange\"\n\tuser=\"u\"\n"
             "\tpasswd=\"p\"\n[Orange]\n\turl=\"x\"\n"}}, 0,
     {{kSms, "[velmsms]\n\tpasswd=\"\"\n\tuser=\"\"\n\tserver=\"clickatell\"\n"
             "\tsms_enable=\"no\"\n"}}, nullptr},
    {"clickatell only loses the Orange section", UpdateSMSProvider,
     {{kSms, "[velmsms]\n\tserver=\"clickatell\"\n[Orange]\n\turl=\"x\"\n"}}, 0,
     {{kSms, "[velmsms]\n\tserver=\"clickatell\"\n"}}, nullptr},
    {"SMS provider without a server", UpdateSMSProvider,
     {{kSms, "[velmsms]\n\tuser=\"u\"\n"}}, -1, {{kSms, "[velmsms]\n\tuser=\"u\"\n"}},
     "Failed to get section value [server] from velmsms in /usr/velm/etc/velmsms.conf[0x2000"},
    {"SMS provider without the file", UpdateSMSProvider, {}, -1, {{kSms, ""}},
     "Failed to remove section [Orange] from /usr/velm/etc/velmsms.conf"},

    {"warning levels rotate by one place", UpdateDiskWarningPercent, {{kInfo, kLevels}}, 0,
     {{kInfo, "usb_disk_warning_percent=\"2\"\n"
              "sdcard_warning_percent=\"3\"\n"
              "esata_disk_warning_percent=\"1\"\n"
              "usb_partition_warning_percent=\"5\"\n"
              "sdcard_partition_warning_percent=\"6\"\n"
              "esata_partition_warning_percent=\"4\"\n"}},
     nullptr},
    {"warning levels without the eSATA disk level change nothing", UpdateDiskWarningPercent,
     {{kInfo, "usb_disk_warning_percent=\"1\"\nsdcard_warning_percent=\"2\"\n"}}, -1,
     {{kInfo, "usb_disk_warning_percent=\"1\"\nsdcard_warning_percent=\"2\"\n"}},
     "Failed to get key esata_disk_warning_percent from file /etc/velminfo.conf."},
    {"warning level longer than its buffer changes nothing", UpdateDiskWarningPercent,
     {{kInfo, kLongLevel}}, -1, {{kInfo, kLongLevel}},
     "Failed to get key"},
};

// Holds no state of its own; the row arrives through GetParam(). KeyCase is an alias of
// velmtest::StepCase, so GoogleTest finds PrintTo in that namespace and shows the case name in
// place of a dump of the object's bytes.
class KeyStep : public ::testing::TestWithParam<KeyCase> {};

// Runs once for each row. The checks in RunStepCase are EXPECT ones, so a wrong result does not
// stop the comparison of files and log, and one run reports all the differences of a case.
TEST_P(KeyStep, LeavesTheFilesExpected)
{
    // Created inside the body so that no row sees files left by an earlier one. It must outlive
    // the call below, which writes the files, runs the step and reads them back through it.
    velmtest::Sandbox sb;
    velmtest::RunStepCase(GetParam(), sb);
}

// A row added to the table becomes a test with no change here. GoogleTest allows only letters,
// digits and underscores in these names and requires them to be unique, while the row names
// contain spaces and apostrophes, so they go through CaseName; two rows must not end up with the
// same name.
INSTANTIATE_TEST_SUITE_P(Steps, KeyStep, ::testing::ValuesIn(kKeyCases),
                         [](const auto &info) { return velmtest::CaseName(info.param.name); });

}  // namespace
