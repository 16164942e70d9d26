// The stored account lines of the user cache (a passwd line, then a shadow line),
// unpacked into their views, the shadow view unpacked a second time into the same block.
// Invariants: an unpacked view has a non-empty name, its strings are terminated inside
// its block and hold no ':', and the line had exactly 6 (passwd) or 8 (shadow) colons;
// an empty shadow number reads as -1; a record built from the view holds its strings.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "fuzz_support.hpp"
#include "velm/user.h"

namespace {

bool Inside(const void *block, size_t cb, const char *sz)
{
    const char *b = (const char *)block;
    return sz && sz >= b && sz < b + cb && memchr(sz, 0, (size_t)(b + cb - sz));
}

size_t Colons(const std::string &s)
{
    return std::count(s.begin(), s.end(), ':');
}

void CheckRecord(const struct passwd &pw, const char *szPasswd)
{
    PVELMUSER u = nullptr;
    if (VELMUserAlloc(&u, pw.pw_name, szPasswd, pw.pw_uid, pw.pw_gid, pw.pw_gecos, pw.pw_dir,
                      pw.pw_shell, -1, 0, nullptr) != 0)
        return;
    for (const char *sz : {u->szName, u->szPasswd, u->szGecos, u->szHome, u->szShell, u->szMisc})
        FUZZ_CHECK(Inside(u, (size_t)u->cbAlloc, sz), "record string outside its block");
    FUZZ_CHECK(strcmp(u->szName, pw.pw_name) == 0 && strcmp(u->szShell, pw.pw_shell) == 0,
               "record strings differ");
    VELMUserFree(u);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> parts = velmfuzz::Split(data, size, 3);
    const std::string &pwLine = parts[0];
    struct passwd *pw = nullptr;
    size_t cbPw = 0;
    if (VELMUserDBPasswdUnpack(pwLine.c_str(), &pw, &cbPw) == 0) {
        const std::string text(pwLine.c_str());
        FUZZ_CHECK(Colons(text) == 6, "passwd fields: " + text);
        FUZZ_CHECK(pw->pw_name[0] != '\0', "empty name");
        for (const char *sz : {pw->pw_name, pw->pw_passwd, pw->pw_gecos, pw->pw_dir, pw->pw_shell}) {
            FUZZ_CHECK(Inside(pw, cbPw, sz), "passwd string outside its block");
            FUZZ_CHECK(!strchr(sz, ':'), "colon in a field");
        }
        CheckRecord(*pw, "");
    }
    free(pw);

    struct spwd *sp = nullptr;
    size_t cbSp = 0;
    for (int i = 1; i <= 2; i++) {
        const std::string text(parts[i].c_str());
        if (VELMUserDBShadowUnpack(parts[i].c_str(), &sp, &cbSp) != 0)
            continue;
        FUZZ_CHECK(Colons(text) == 8, "shadow fields: " + text);
        FUZZ_CHECK(Inside(sp, cbSp, sp->sp_namp) && Inside(sp, cbSp, sp->sp_pwdp),
                   "shadow string outside its block");
        FUZZ_CHECK(sp->sp_namp[0] != '\0', "empty shadow name");
        size_t third = 0;
        for (int c = 0; c < 2; c++)
            third = text.find(':', third) + 1;
        FUZZ_CHECK(text[third] != ':' || sp->sp_lstchg == -1, "empty number not -1: " + text);
    }
    free(sp);
    return 0;
}
