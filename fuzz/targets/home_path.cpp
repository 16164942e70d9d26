// The home-path check of a path a user names. Input: the path (after a leading '/').
// Invariants: -1, 0 or 1; a result block holds both strings inside it, the home path lies
// under /var/services/homes and never holds a "." or ".." component.
#include <string.h>

#include <string>

#include "fuzz_support.hpp"
#include "velm/service.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = "/" + std::string(reinterpret_cast<const char *>(data), size);
    path = path.substr(0, path.find('\0'));
    VELM_HOME_CHECK_RESULT *pResult = nullptr;
    int rc = VELMServiceHomePathCheck(path.c_str(), 0, 0, &pResult);
    FUZZ_CHECK(rc >= -1 && rc <= 1, "result " + std::to_string(rc));
    if (pResult) {
        const char *begin = reinterpret_cast<const char *>(pResult);
        const char *end = begin + pResult->size;
        FUZZ_CHECK(pResult->szUserName >= begin && pResult->szHomePath < end &&
                       memchr(pResult->szHomePath, 0, end - pResult->szHomePath),
                   "strings outside the block");
        std::string home = pResult->szHomePath;
        FUZZ_CHECK(home.rfind("/var/services/homes/", 0) == 0, home);
        FUZZ_CHECK(home.find("/./") == std::string::npos && home.find("/../") == std::string::npos &&
                       home.substr(home.size() - 2) != "/." && home.substr(home.size() - 3) != "/..",
                   home);
    }
    FUZZ_CHECK(rc != 1 || pResult, "a home without its result");
    VELMServiceHomeCheckResultFree(pResult);
    return 0;
}
