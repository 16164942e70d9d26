// The updater's banner line. Its two texts are kept shifted so that they do not show
// as plain strings in the binary.
#include <array>
#include <cstdio>

#include "vlib/sysinfo.h"

namespace {

constexpr int kBannerBuild = 1;

template <size_t N>
constexpr std::array<unsigned char, N - 1> Shift(const char (&text)[N], int by)
{
    std::array<unsigned char, N - 1> out{};
    for (size_t i = 0; i + 1 < N; ++i)
        out[i] = static_cast<unsigned char>(text[i] - by);
    return out;
}

constexpr int kShiftHead = 7, kShiftTail = 3;
constexpr auto kHead = Shift("Velm updater build ", kShiftHead);
constexpr auto kTail = Shift(" - flash, system and settings update", kShiftTail);
static_assert(kHead.size() == 19 && kTail.size() == 36);

}  // namespace

void VLIBBannerPrint(void)
{
    for (unsigned char c : kHead)
        std::putchar(c + kShiftHead);
    std::printf("%d", kBannerBuild);
    for (unsigned char c : kTail)
        std::putchar(c + kShiftTail);
    std::putchar('\n');
    std::fflush(stdout);
}
