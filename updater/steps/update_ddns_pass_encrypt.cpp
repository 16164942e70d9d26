// The DDNS account passwords move from the clear into the current scrambled form.
// The file is converted in one pass, section by section: a provider's name may be longer
// than the DDNS list keeps, and two sections may share a name, each with its own password.
// A password already in the scrambled form stays as it is, so that the step runs at every
// run: the old system, which runs on until the restart, saves a password in the clear.
#include <errno.h>
#include <stdint.h>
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

// Whether bytes read as a password someone typed: printable characters of ASCII or UTF-8
// (no control character, no malformed or overlong sequence), at least one.
bool PlausiblePassword(const unsigned char *p, size_t n)
{
    static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    for (size_t i = 0; i < n;) {
        const unsigned c = p[i];
        if (c >= 0x20 && c < 0x7f) {
            ++i;
            continue;
        }
        const size_t len = c >= 0xf5 ? 0 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
        if (len == 0 || n - i < len)
            return false;
        uint32_t cp = c & (0x7fu >> len);
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xc0) != 0x80)
                return false;
            cp = cp << 6 | (p[i + k] & 0x3f);
        }
        if (cp < kLeast[len] || cp < 0xa0 || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += len;
    }
    return n > 0;
}

// Whether a stored password is in the scrambled form: the Base64 text the scrambler's text
// form writes (whole groups, as its encoder writes them), of bytes that unscramble to a
// plausible password. A clear password of that very form cannot be told from one.
bool ReadsAsScrambled(const std::string &pass)
{
    const size_t cbMax = pass.size() / 4 * 3;
    if (pass.empty() || pass.size() % 4 != 0)
        return false;
    std::string decoded(cbMax, '\0'), plain(cbMax, '\0'), again(pass.size() + 1, '\0');
    size_t cb = cbMax, cbPlain = cbMax;
    bool ok = VELMEncodingBase64Decode(pass.data(), pass.size(), decoded.data(), &cb) == 1 &&
              VELMEncodingBase64Encode(decoded.data(), cb, again.data(), again.size(), 0) == 1 &&
              pass == again.c_str() && VELMBufCrypt(decoded.data(), cb, plain.data(), &cbPlain) == 0 &&
              PlausiblePassword((const unsigned char *)plain.data(), cbPlain);
    memset(&decoded[0], 0, decoded.size());
    memset(&plain[0], 0, plain.size());
    return ok;
}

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
        else if (inSection && steps::DdnsPasswdOf(line, &work.p, pass) &&
                 !ReadsAsScrambled(pass) && ScrambledLine(pass, scrambled)) {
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
