// Reading string lists back in tests.
#ifndef VELM_TEST_STRINGS_LIST_HELPERS_HPP
#define VELM_TEST_STRINGS_LIST_HELPERS_HPP

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vlib/szlist.h"

namespace velmtest {

// Copies the texts, so the result stays valid after the list grows or is freed.
inline std::vector<std::string> Items(const VLIB_SZLIST *p)
{
    std::vector<std::string> out;
    for (int i = 0; i < p->nItem; ++i)
        out.emplace_back(VLIBCSzListGet(p, i));
    return out;
}

// Pushes in the given order and sorts afterwards; flags of 0 leave that order. The caller frees
// the list.
inline PVLIB_SZLIST MakeList(const std::vector<std::string> &items, int flags = 0, int cb = 0)
{
    PVLIB_SZLIST p = VLIBCSzListAlloc(cb);
    for (const auto &s : items)
        EXPECT_GE(VLIBCSzListPush(&p, s.c_str()), 0);
    VLIBCSzListSort(p, flags);
    return p;
}

/* Header + item array + gap + string area always add up to the block. */
inline void ExpectLayoutHolds(const VLIB_SZLIST *p)
{
    // 24 is the header size. A fresh 512-byte list has 488 free and no strings, so offStrTop is
    // 512.
    EXPECT_EQ(24 + 4 * p->nItem + p->cbFree + (p->cbTotal - static_cast<int>(p->offStrTop)),
              p->cbTotal);
    // Padding items share this final NUL.
    EXPECT_EQ(p->offEmpty, static_cast<uint32_t>(p->cbTotal - 1));
    EXPECT_EQ(reinterpret_cast<const char *>(p)[p->cbTotal - 1], '\0');
}

struct ListDeleter {
    void operator()(VLIB_SZLIST *p) const { VLIBCSzListFree(p); }
};

}  // namespace velmtest

#endif
