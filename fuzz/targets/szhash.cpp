// The string map, driven by the input as a list of operations (set, remove, clear,
// look-up) against a plain model, then walked, copied as a block and written out.
// Input lines: "key=value" sets, "-key" removes, "!" clears, anything else looks up.
// Invariants: the map holds exactly the model's pairs; its key listing names each
// live key once; a byte copy of the block reads the same.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <set>
#include <string>

#include "fuzz_support.hpp"
#include "vlib/szhash.h"
#include "vlib/szlist.h"

namespace {

void ExpectSame(const VLIB_SZHASH *h, const std::map<std::string, std::string> &model)
{
    FUZZ_CHECK(h->nItems == (int)model.size(), "item count " + std::to_string(h->nItems));
    for (const auto &[k, v] : model) {
        const char *got = VLIBCSzHashGetValue(h, k.c_str());
        FUZZ_CHECK(got && v == got, "key [" + k + "]");
    }
    PVLIB_SZLIST keys = VLIBCSzListAlloc(0);
    FUZZ_CHECK(VLIBCSzHashEnumKey(h, &keys) == (int)model.size(), "key listing count");
    std::set<std::string> listed;
    for (int i = 0; i < keys->nItem; i++)
        listed.insert(VLIBCSzListGet(keys, i));
    FUZZ_CHECK(listed.size() == model.size(), "a key listed twice");
    for (const std::string &k : listed)
        FUZZ_CHECK(model.count(k) == 1, "listed key [" + k + "] not in the map");
    VLIBCSzListFree(keys);
}

size_t BlockSize(const VLIB_SZHASH *h)
{
    return VLIB_SZHASH_HEADER_SIZE + sizeof(VLIB_SZHASH_BUCKET) * (size_t)h->nBuckets +
           (size_t)h->cbStrTotal;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    velmfuzz::Box();
    PVLIB_SZHASH h = VLIBCSzHashAlloc(0);
    FUZZ_CHECK(h != nullptr, "alloc");
    std::map<std::string, std::string> model;
    std::string_view in(reinterpret_cast<const char *>(data), size);
    while (!in.empty()) {
        size_t end = in.find('\n');
        std::string line(in.substr(0, end));
        in.remove_prefix(end == std::string_view::npos ? in.size() : end + 1);
        line = line.c_str();
        size_t eq = line.find('=');
        if (line == "!") {
            VLIBCSzHashClear(h);
            model.clear();
        } else if (!line.empty() && line[0] == '-') {
            std::string k = line.substr(1);
            const char *gone = VLIBCSzHashRemoveKey(h, k.c_str());
            FUZZ_CHECK((gone != nullptr) == (model.count(k) == 1), "remove [" + k + "]");
            model.erase(k);
        } else if (eq != std::string::npos) {
            std::string k = line.substr(0, eq), v = line.substr(eq + 1);
            FUZZ_CHECK(VLIBCSzHashSetValue(&h, k.c_str(), v.c_str()) >= 0, "set [" + k + "]");
            model[k] = v;
        } else {
            const char *got = VLIBCSzHashGetValue(h, line.c_str());
            FUZZ_CHECK((got != nullptr) == (model.count(line) == 1), "get [" + line + "]");
        }
    }
    ExpectSame(h, model);

    // The block holds offsets only, so a byte copy is a whole map.
    size_t cb = BlockSize(h);
    auto *copy = static_cast<PVLIB_SZHASH>(malloc(cb));
    memcpy(copy, h, cb);
    ExpectSame(copy, model);
    free(copy);

    FILE *out = fopen(velmfuzz::Path("/tmp/hash.out").c_str(), "w");
    if (out) {
        VLIBCSzHash2File(out, "section", h, "\t%s=%s\n");
        fclose(out);
    }
    VLIBCSzHashFree(h);
    return 0;
}
