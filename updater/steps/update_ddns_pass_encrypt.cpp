// The DDNS account passwords move from the clear into the current scrambled form.
// The file is converted in one pass, section by section: a provider's name may be longer
// than the DDNS list keeps, and two sections may share a name, each with its own password.
#include <errno.h>
#include <string.h>

#include <new>
#include <string>

#include "step_lock.hpp"
#include "step_files.hpp"
#include "step_log.hpp"
#include "step_state.hpp"
#include "updt/steps.h"
#include "vlib/base64.h"
#include "vlib/rewrite.hpp"
#include "vlib/sectfile.h"
#include "vlib/strutil.h"
#include "vlib/szlist.h"

namespace {

// The read and written forms are those of a 173-byte value buffer.
const size_t kPassBuf = 173;

// The line in the scrambled form; false when the password or its form does not fit.
bool ScrambledLine(std::string &pass, std::string &line)
{
    char szCrypted[kPassBuf] = {0};
    bool fits = pass.size() < kPassBuf - 1 &&
                VLIBCryptSzEncrypt(pass.c_str(), szCrypted, sizeof(szCrypted)) != nullptr;
    if (fits)
        line = std::string("\tpasswd=") + szCrypted + "\n";
    memset(&pass[0], 0, pass.size());
    return fits;
}

// 0 converted (or nothing to convert, or no file), -1 logged.
int Convert(const std::string &conf)
{
    vlib::FilePtr in(fopen(conf.c_str(), "re"));
    if (!in) {
        if (errno == ENOENT)
            return 0;
        STEP_ERR("Failed to open %s [%m]", steps::kDdnsConf);
        return -1;
    }
    steps::WorkList work;
    if (!work.p)
        throw std::bad_alloc();
    std::string text, line, pass, scrambled;
    bool inSection = false, changed = false;
    while (vlib::ReadLine(in.get(), line)) {
        if (line[0] == '[')
            inSection = VLIBCFileIsSection(line.c_str(), (int)line.size()) == 1;
        else if (inSection && steps::DdnsPasswdOf(line, &work.p, pass) && ScrambledLine(pass, scrambled)) {
            memset(&line[0], 0, line.size());
            line = scrambled;
            changed = true;
        }
        text += line;
    }
    int ret = 0;
    if (ferror(in.get())) {
        STEP_ERR("Failed to read %s", steps::kDdnsConf);
        ret = -1;
    } else if (changed && vlib::ReplaceFile(conf.c_str(), text) < 0) {
        STEP_ERR("Failed to write %s[0x%04X %s:%d]", steps::kDdnsConf, STEP_ERR_ARGS);
        ret = -1;
    }
    memset(&text[0], 0, text.size());
    return ret;
}

}  // namespace

int UpdateDDNSPassEncrypt(void)
{
    steps::DdnsLock lock;
    if (!lock.Held())
        return -1;
    return steps::files::Guarded([] { return Convert(vlib::rooted(steps::kDdnsConf)); });
}
