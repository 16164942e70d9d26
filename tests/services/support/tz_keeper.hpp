// Keeps the process's TZ as it was: tests that apply zones put it back when they go.
#ifndef VELM_TEST_TZ_KEEPER_HPP
#define VELM_TEST_TZ_KEEPER_HPP

#include <stdlib.h>
#include <time.h>

#include <string>

namespace velmtest {

class TzKeeper {
public:
    TzKeeper()
    {
        const char *tz = getenv("TZ");
        had_ = tz != nullptr;
        if (tz)
            tz_ = tz;
    }
    ~TzKeeper()
    {
        if (had_)
            setenv("TZ", tz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    TzKeeper(const TzKeeper &) = delete;
    TzKeeper &operator=(const TzKeeper &) = delete;

private:
    bool had_ = false;
    std::string tz_;
};

}  // namespace velmtest

#endif
