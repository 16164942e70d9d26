// Internal parts of the simulated md arrays shared by the md entry points.
#ifndef PLATFORM_MD_SIM_HPP
#define PLATFORM_MD_SIM_HPP

#include <stdint.h>

#include <map>
#include <string>

namespace platmd {

// Folder of the simulated arrays' settings, under the system root.
inline constexpr const char *kDir = "/simmd";

enum class Kind { Bad, Real, Simulated, Other };

// Whether fd is a device the kernel answers, a regular file standing for "/dev/mdN"
// under the root (number set), or neither; Bad (errno set) when fd cannot be examined.
Kind KindOf(int fd, int &number);

// An array's settings as they stand at the given reading (lines "KEY@K=VALUE" apply
// from reading K on; later lines win over earlier ones).
struct Settings {
    bool exists = false;
    std::map<std::string, std::string> values;

    bool Has(const std::string &key) const { return values.count(key) != 0; }
    int64_t Int(const std::string &key, int64_t fallback = 0) const;
    uint64_t Unsigned(const std::string &key, uint64_t fallback = 0) const;
};
Settings Load(int number, long reading);

// Readings (GET_ARRAY_INFO requests) answered so far for array N; Next counts one more.
long Readings(int number);
long NextReading(int number);

}  // namespace platmd

#endif
