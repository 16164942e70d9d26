/*
 * Exercises the string hash map, one block with a 20-byte header, 8-byte buckets and a string area
 * for keys and values. A set returns the bucket it used, and the tests rely on that to predict
 * collisions, listing order and the order of written lines. Sets may rebuild the map, so they take
 * the address of the caller's pointer, while lookups and removals take the map itself. The later
 * part runs the map side by side with a model in plain containers that follows the same hashing,
 * probing and growth rules.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "sandbox.hpp"
#include "strings_list_helpers.hpp"
#include "vlib/error.h"
#include "vlib/szhash.h"

using velmtest::Items;
using Strs = std::vector<std::string>;

namespace {

/* Home bucket of a key, as a fresh map reports it. */
int HomeBucket(const std::string &key)
{
    // Nothing can be in the way in a new map, so the bucket returned by the set is the home bucket
    // for 31 buckets.
    PVLIB_SZHASH h = VLIBCSzHashAlloc(0);
    int b = VLIBCSzHashSetValue(&h, key.c_str(), "v");
    VLIBCSzHashFree(h);
    return b;
}

// Collects in memory what the map would write to a file; the return code goes to rc.
std::string Written(const VLIB_SZHASH *h, const char *section, const char *format, int *rc)
{
    char *text = nullptr;
    size_t cb = 0;
    FILE *fp = open_memstream(&text, &cb);
    *rc = VLIBCSzHash2File(fp, section, h, format);
    // Closed before text and cb are read, because open_memstream guarantees them only after a
    // flush or close. The buffer is then the caller's to free.
    fclose(fp);
    std::string out(text, cb);
    std::free(text);
    return out;
}

}  // namespace

TEST(StringMap, NewMapHas31BucketsAndAtLeast512BytesOfText)
{
    struct Case { int asked, area; } cases[] = {{0, 512}, {10, 512}, {2000, 2000}};
    for (const auto &c : cases) {
        PVLIB_SZHASH h = VLIBCSzHashAlloc(c.asked);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->nBuckets, 31);
        EXPECT_EQ(h->cbStrTotal, c.area);
        EXPECT_EQ(h->cbStrFree, c.area);
        EXPECT_EQ(h->nItems, 0);
        // Strings start right behind the header and the bucket array: 20 + 8 * 31 = 268.
        EXPECT_EQ(h->offStrFree, 20u + 8 * 31);
        VLIBCSzHashFree(h);
    }
    VLIBCSzHashFree(nullptr);
}

TEST(StringMap, HashReadsFourByteGroupsBigEndian)
{
    // abc = 0x61626300 whatever the host's byte order.
    EXPECT_EQ(HomeBucket("abc"), 29);
    // No groups to add, so the sum is 0, and so is the bucket.
    EXPECT_EQ(HomeBucket(""), 0);
    // Two groups summed: "abcd" + "e" = 0x61626364 + 0x65000000.
    EXPECT_EQ(HomeBucket("abcde"), static_cast<int>((0x61626364u + 0x65000000u) % 31));
    PVLIB_SZHASH h = VLIBCSzHashAlloc(0);
    // The empty key is an ordinary key, with its entry in bucket 0.
    ASSERT_EQ(VLIBCSzHashSetValue(&h, "", "empty key"), 0);
    EXPECT_STREQ(VLIBCSzHashGetValue(h, ""), "empty key");
    VLIBCSzHashFree(h);
}

// Growth is decided before a new key goes in. With 24 keys 7 of 31 buckets are free, under a
// quarter, so the next key rebuilds with 4 * 31 - 5 = 119. At 23 keys 8 were free, just over a
// quarter.
TEST(StringMap, The25thKeyRebuildsWith119BucketsAndChangesTheListingOrder)
{
    PVLIB_SZHASH h = VLIBCSzHashAlloc(0);
    // Ordered by bucket number, so walking it gives the order the map should list its keys in.
    std::map<int, std::string> byBucket;
    for (int i = 0; i < 24; ++i) {
        std::string key = "k" + std::to_string(i);
        int b = VLIBCSzHashSetValue(&h, key.c_str(), std::to_string(i).c_str());
        ASSERT_GE(b, 0);
        byBucket[b] = key;
    }
    EXPECT_EQ(h->nBuckets, 31);
    PVLIB_SZLIST keys = VLIBCSzListAlloc(0);
    ASSERT_EQ(VLIBCSzHashEnumKey(h, &keys), 24);
    Strs expected;
    for (const auto &kv : byBucket)
        expected.push_back(kv.second);
    EXPECT_EQ(Items(keys), expected) << "keys are listed in bucket order";

    ASSERT_GE(VLIBCSzHashSetValue(&h, "abc", "x"), 0);
    EXPECT_EQ(h->nBuckets, 119);
    EXPECT_EQ(h->nItems, 25);
    // Replacing a value returns the key's bucket too: 0x61626300 % 119 is 73.
    EXPECT_EQ(VLIBCSzHashSetValue(&h, "abc", "y"), 73);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(VLIBCSzHashGetValue(h, ("k" + std::to_string(i)).c_str()), std::to_string(i));
    // Listing appends, so the keys from the first listing have to go first.
    VLIBCSzListReset(keys);
    ASSERT_EQ(VLIBCSzHashEnumKey(h, &keys), 25);
    EXPECT_NE(Items(keys), expected);
    VLIBCSzListFree(keys);
    VLIBCSzHashFree(h);
}

TEST(StringMap, TombstonesKeepProbesGoingAndTheHomeTombstoneIsNotReused)
{
    // Two keys sharing a home bucket.
    std::map<int, std::string> seen;
    std::string first, second;
    // Ends after 32 keys at the latest, since there are just 31 home buckets to share.
    for (int i = 0; second.empty(); ++i) {
        std::string key = "key" + std::to_string(i);
        int home = HomeBucket(key);
        if (seen.count(home)) {
            first = seen[home];
            second = key;
        }
        seen[home] = key;
    }
    int home = HomeBucket(first);
    PVLIB_SZHASH h = VLIBCSzHashAlloc(0);
    ASSERT_EQ(VLIBCSzHashSetValue(&h, first.c_str(), "1"), home);
    // The home bucket is taken, so the second key goes to the next one, wrapping at 31.
    ASSERT_EQ(VLIBCSzHashSetValue(&h, second.c_str(), "2"), (home + 1) % 31);
    EXPECT_STREQ(VLIBCSzHashRemoveKey(h, first.c_str()), "1");
    EXPECT_EQ(h->nItems, 1);
    EXPECT_EQ(VLIBCSzHashGetValue(h, first.c_str()), nullptr);
    // A lookup that stopped at the emptied home bucket would miss this key.
    EXPECT_STREQ(VLIBCSzHashGetValue(h, second.c_str()), "2") << "found past the tombstone";
    EXPECT_EQ(VLIBCSzHashRemoveKey(h, first.c_str()), nullptr);
    // The home bucket now holds a tombstone and the next one the second key. The search for room
    // starts behind the home bucket, so the key lands two further on.
    EXPECT_EQ(VLIBCSzHashSetValue(&h, first.c_str(), "again"), (home + 2) % 31);
    EXPECT_STREQ(VLIBCSzHashGetValue(h, first.c_str()), "again");
    VLIBCSzHashFree(h);
}

TEST(StringMap, ReplacementsReuseOrConsumeTheStringArea)
{
    PVLIB_SZHASH h = VLIBCSzHashAlloc(0);
    ASSERT_GE(VLIBCSzHashSetValue(&h, "name", "longvalue"), 0);
    // Key and value are stored with their NULs, 5 and 10 bytes.
    EXPECT_EQ(h->cbStrFree, 512 - 5 - 10);
    ASSERT_GE(VLIBCSzHashSetValue(&h, "name", "short"), 0);
    // The shorter value goes over the old one and uses no new space.
    EXPECT_EQ(h->cbStrFree, 512 - 15);
    ASSERT_GE(VLIBCSzHashSetValue(&h, "name", "a much longer value"), 0);
    // 20 bytes are needed and the old place is too small, so they come from the free area. The key
    // isn't stored again.
    EXPECT_EQ(h->cbStrFree, 512 - 15 - 20);
    EXPECT_STREQ(VLIBCSzHashGetValue(h, "name"), "a much longer value");

    // No room: the area grows by the need plus the average entry for every free bucket.
    PVLIB_SZHASH g = VLIBCSzHashAlloc(0);
    std::string big(600, 'v');
    ASSERT_GE(VLIBCSzHashSetValue(&g, "k", big.c_str()), 0);
    // The entry needs 2 + 601 = 603 bytes. An empty map has no average entry, so the need itself
    // stands in for it in all 31 free buckets, which gives 19808.
    EXPECT_EQ(g->cbStrTotal, 512 + 603 + 31 * 603);
    EXPECT_EQ(g->nBuckets, 31);
    // A value taken from the map itself survives the rebuild it causes.
    std::string huge(30000, 'h');
    // This entry takes 30006 bytes and 19205 are free, so the map is rebuilt and "k" has to come
    // along.
    ASSERT_GE(VLIBCSzHashSetValue(&g, "huge", huge.c_str()), 0);
    ASSERT_GE(VLIBCSzHashSetValue(&g, "copy", VLIBCSzHashGetValue(g, "huge")), 0);
    EXPECT_EQ(VLIBCSzHashGetValue(g, "copy"), huge);
    EXPECT_EQ(VLIBCSzHashGetValue(g, "k"), big);

    EXPECT_EQ(VLIBCSzHashSetValue(&h, nullptr, "v"), -1);
    EXPECT_EQ(VLIBCSzHashSetValue(nullptr, "k", "v"), -1);
    EXPECT_EQ(VLIBCSzHashGetValue(nullptr, "k"), nullptr);
    VLIBCSzHashFree(h);
    VLIBCSzHashFree(g);
}

TEST(StringMap, ClearEmptiesInPlaceAndKeepsTheBuckets)
{
    PVLIB_SZHASH h = VLIBCSzHashAlloc(0);
    for (int i = 0; i < 30; ++i)
        ASSERT_GE(VLIBCSzHashSetValue(&h, ("key" + std::to_string(i)).c_str(), "v"), 0);
    // Thirty keys have passed the growth point, so a clear that went back to 31 buckets would
    // show.
    ASSERT_EQ(h->nBuckets, 119);
    ASSERT_EQ(VLIBCSzHashClear(h), h);
    EXPECT_EQ(h->nBuckets, 119);
    EXPECT_EQ(h->nItems, 0);
    // The whole string area is free again, without a new block.
    EXPECT_EQ(h->cbStrFree, h->cbStrTotal);
    EXPECT_EQ(VLIBCSzHashGetValue(h, "key3"), nullptr);
    PVLIB_SZLIST keys = VLIBCSzListAlloc(0);
    ASSERT_GE(VLIBCSzHashSetValue(&h, "new", "1"), 0);
    ASSERT_GE(VLIBCSzHashSetValue(&h, "key3", "2"), 0);
    EXPECT_STREQ(VLIBCSzHashGetValue(h, "key3"), "2");
    EXPECT_EQ(VLIBCSzHashEnumKey(h, &keys), 2);
    Strs listed = Items(keys);
    // Sorted because the bucket order doesn't matter here.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (Strs{"key3", "new"}));
    EXPECT_EQ(VLIBCSzHashClear(nullptr), nullptr);
    VLIBCSzListFree(keys);
    VLIBCSzHashFree(h);
}

TEST(StringMap, EnumKeyCountsOrLeavesTheListAlone)
{
    PVLIB_SZHASH h = VLIBCSzHashAlloc(0);
    PVLIB_SZLIST keys = velmtest::MakeList({"before"});
    // An empty map gives 0 and a null map -1; neither touches the list.
    EXPECT_EQ(VLIBCSzHashEnumKey(h, &keys), 0);
    EXPECT_EQ(Items(keys), (Strs{"before"}));
    EXPECT_EQ(VLIBCSzHashEnumKey(nullptr, &keys), -1);
    VLIBCSzHashSetValue(&h, "a", "1");
    VLIBCSzHashSetValue(&h, "b", "2");
    // Without a list the keys are just counted.
    EXPECT_EQ(VLIBCSzHashEnumKey(h, nullptr), 2);
    EXPECT_EQ(VLIBCSzHashEnumKey(h, &keys), 2);
    EXPECT_EQ(Items(keys), (Strs{"before", "a", "b"}));  // a and b sit in buckets 2 and 18
    VLIBCSzListFree(keys);
    VLIBCSzHashFree(h);
}

TEST(StringMap, WritesASectionInBucketOrderAndRefusesBadFormats)
{
    PVLIB_SZHASH h = VLIBCSzHashAlloc(0);
    // Keyed by bucket, so the lines come out in the order the map must write them.
    std::map<int, std::string> lines;
    for (const char *key : {"zeta", "alpha", "mid", "abc"}) {
        int b = VLIBCSzHashSetValue(&h, key, (std::string(key) + "-v").c_str());
        lines[b] = std::string(key) + "=" + key + "-v\n";
    }
    std::string expected = "[sect]\n";
    for (const auto &kv : lines)
        expected += kv.second;
    int rc = -1;
    // A null format stands for "%s=%s\n".
    EXPECT_EQ(Written(h, "sect", nullptr, &rc), expected);
    EXPECT_EQ(rc, 0);
    // Without a section name no header is written, so the text starts with the format's own tab.
    std::string indented = Written(h, nullptr, "\t%s = %s\n", &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(indented.substr(0, 1), "\t");
    EXPECT_NE(indented.find("\tabc = abc-v\n"), std::string::npos);
    // A null map writes the header alone.
    EXPECT_EQ(Written(nullptr, "only", nullptr, &rc), "[only]\n");
    EXPECT_EQ(rc, 0);

    VLIBCErrSet(0);
    // The format is refused before anything is written, so even the section header is missing.
    EXPECT_EQ(Written(h, "sect", "%s:%s\n", &rc), "");
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    velmtest::Sandbox sb;
    sb.Write("/out.conf", "");
    // A stream opened for reading makes the write fail, which must be reported as a write error.
    FILE *readOnly = std::fopen(sb.Path("/out.conf").c_str(), "r");
    ASSERT_NE(readOnly, nullptr);
    VLIBCErrSet(0);
    EXPECT_EQ(VLIBCSzHash2File(readOnly, "sect", h, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_WRITE);
    std::fclose(readOnly);
    VLIBCSzHashFree(h);

    // An accepted format has two %s with an = between them and ends in a newline. A refusal here
    // leaves VLIB_ERR_MALFORMED, whereas the writer above reported VLIB_ERR_BAD_PARAM.
    struct Case { const char *format; int accepted; } cases[] = {
        {nullptr, 1},        {"%s=%s\n", 1}, {"    %s=%s\n", 1}, {"%s = %s;\n", 1},
        {"%s %s\n", 0},      {"=%s%s\n", 0}, {"%s=%s", 0},       {"%s=\n%s", 0},
        {"key=%s\n", 0},     {"", 0},
    };
    for (const auto &c : cases) {
        VLIBCErrSet(0);
        EXPECT_EQ(VLIBCFileCheckFormat(c.format), c.accepted) << (c.format ? c.format : "null");
        EXPECT_EQ(VLIBCErrGet(), c.accepted ? 0 : VLIB_ERR_MALFORMED);
    }
}

namespace {

// The map as the set, remove and growth rules place its keys, kept in plain containers:
// the bucket each key must occupy, so that a file written from a map lists its lines in
// the order these rules give.
class MapModel {
public:
    // An entry counts only where state is 'l'; a removed key's text stays here behind its
    // tombstone.
    std::vector<std::string> key{std::vector<std::string>(31)};
    std::vector<char> state = std::vector<char>(31, 'e');  // e empty, l live, t tombstone
    int items = 0;
    // Bytes of the string area and how many are taken. Removing a key doesn't lower used; a
    // rebuild counts it afresh.
    int64_t area = 512, used = 0;

    // Adds up the key's four-byte groups, first byte highest, with missing bytes as zero, and lets
    // the sum wrap at 32 bits. "abcde" gives 0x61626364 + 0x65000000.
    static int Home(const std::string &k, int n)
    {
        uint32_t sum = 0;
        for (size_t i = 0; i < k.size(); i += 4) {
            uint32_t g = 0;
            for (size_t j = 0; j < 4; ++j)
                g = g << 8 | (i + j < k.size() ? (unsigned char)k[i + j] : 0u);
            sum += g;
        }
        return (int)(sum % (uint32_t)n);
    }
    // Gives the key's own bucket if it is stored, otherwise the one to put it in, or -1 if there
    // is none. A home bucket that holds a tombstone is passed over, because the probe starts one
    // further on.
    int Slot(const std::string &k) const
    {
        int n = (int)key.size(), h = Home(k, n);
        if (state[h] == 'e' || (state[h] == 'l' && key[h] == k))
            return h;
        int remembered = -1;
        for (int b = (h + 1) % n; b != h; b = (b + 1) % n) {
            if (state[b] == 'l' && key[b] == k)
                return b;
            // Comes before the test for an empty bucket, so that the empty bucket ending the probe
            // can itself be the answer. An earlier tombstone wins.
            if (state[b] != 'l' && remembered < 0)
                remembered = b;
            if (state[b] == 'e')
                break;
        }
        return remembered;
    }
    // Applies the growth rules for a new entry of need bytes: more buckets when under a quarter
    // are free, more area when the entry would not leave at least one byte.
    void Grow(int64_t need)
    {
        int64_t n = (int64_t)key.size();
        int64_t nNew = (float)(n - items) / (float)n < 0.25f ? 4 * n - 5 : n;
        int64_t areaNew = area;
        // An exact fit also grows. The extra is the need plus, for every free bucket, the average
        // area per key, or the need again if the map is empty.
        if (need >= area - used)
            areaNew = area + need + (n - items) * (items ? (int64_t)((float)area / (float)items) : need);
        // Without growth nothing is rebuilt, and the tombstones stay.
        if (nNew == n && areaNew == area)
            return;
        // Live keys are gathered in bucket order, since the order of putting them back decides who
        // gets a contested bucket.
        std::vector<std::string> old;
        used = 0;
        for (size_t b = 0; b < key.size(); ++b) {
            if (state[b] == 'l') {
                old.push_back(key[b]);
                used += (int64_t)key[b].size() + 3;  // with the value "v" and two NULs
            }
        }
        // Both are resized before the first Slot call, which takes the bucket count from
        // key.size(). Tombstones vanish here.
        key.assign((size_t)nNew, "");
        state.assign((size_t)nNew, 'e');
        for (const std::string &k : old) {
            int b = Slot(k);
            key[b] = k;
            state[b] = 'l';
        }
        area = areaNew;
    }
    int Set(const std::string &k, size_t cbValue)
    {
        int b = Slot(k);
        if (b >= 0 && state[b] == 'l')
            return b;  // every value below has the same length: replaced in place
        Grow((int64_t)(k.size() + cbValue + 2));
        // Looked up again because Grow may have moved everything.
        b = Slot(k);
        key[b] = k;
        state[b] = 'l';
        items++;
        used += (int64_t)(k.size() + cbValue + 2);
        return b;
    }
    // Probes from the home bucket until an empty one. The count i stops the walk when live keys
    // and tombstones fill all the buckets.
    void Remove(const std::string &k)
    {
        int n = (int)key.size(), h = Home(k, n);
        for (int i = 0, b = h; i < n && state[b] != 'e'; ++i, b = (b + 1) % n) {
            if (state[b] == 'l' && key[b] == k) {
                state[b] = 't';
                items--;
                return;
            }
        }
    }
};

}  // namespace

TEST(StringMap, KeysOfEveryLengthLandInTheBucketsTheRulesGiveThroughRebuildsAndRemovals)
{
    // Keys that share long prefixes, are prefixes of one another and hash into crowded
    // runs; a third of them removed and set again on the way.
    std::vector<std::string> keys;
    // The numbers are all different, because 3001 is prime and doesn't divide 7919, so no key
    // occurs twice.
    for (int i = 0; i < 3000; ++i)
        keys.push_back(std::string(i % 23, 'k') + "/" + std::to_string(i * 7919 % 3001));
    keys.push_back("");
    PVLIB_SZHASH h = VLIBCSzHashAlloc(0);
    MapModel model;  // values are all "v", so the model's area counts keys alone
    for (size_t i = 0; i < keys.size(); ++i) {
        int b = VLIBCSzHashSetValue(&h, keys[i].c_str(), "v");
        // The bucket is compared after every set, so a wrong step shows at the key that caused it
        // and not just at the end.
        ASSERT_EQ(b, model.Set(keys[i], 1)) << "key " << i << " [" << keys[i] << "]";
        if (i % 3 == 2) {
            // Every third step removes the key set just before the current one.
            const std::string &gone = keys[i - 1];
            ASSERT_STREQ(VLIBCSzHashRemoveKey(h, gone.c_str()), "v");
            model.Remove(gone);
        }
    }
    ASSERT_EQ(h->nBuckets, (int)model.key.size());
    for (int b = 0; b < h->nBuckets; ++b) {
        // An offset of 0 marks a bucket without a live key, whether empty or a tombstone; real
        // offsets are counted from the start of the map.
        bool live = h->buckets[b].offKey != 0;
        ASSERT_EQ(live, model.state[b] == 'l') << "bucket " << b;
        if (live) {
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(h) + h->buckets[b].offKey),
                      model.key[b]);
        }
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        // The keys the loop above took out: those at index 1, 4, 7 and so on.
        bool removed = i % 3 == 1 && i + 1 < keys.size();
        EXPECT_EQ(VLIBCSzHashGetValue(h, keys[i].c_str()) != nullptr, !removed) << keys[i];
    }
    // A key that is a longer or shorter neighbour of stored ones is not found.
    EXPECT_EQ(VLIBCSzHashGetValue(h, "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk/1"), nullptr);
    // Every stored key except the empty one has digits after its slash, so this is a mere prefix.
    EXPECT_EQ(VLIBCSzHashGetValue(h, "k/"), nullptr);
    VLIBCSzHashFree(h);
}

TEST(StringMap, AKeyStoredAtTheVeryEndOfTheBlockIsComparedWithinTheBlock)
{
    // A map whose last entry ends one byte before the block's end (an insertion always
    // leaves one free byte): looking up longer keys that share its text must not read
    // past the block (the sanitizer build checks).
    PVLIB_SZHASH h = VLIBCSzHashAlloc(0);
    // 503 characters. With its two NULs the filler takes 505 bytes and "abcd" takes 6, which
    // leaves 1 of the 512.
    std::string filler(512 - 1 - 2 - 4 - 2, 'f');
    ASSERT_GE(VLIBCSzHashSetValue(&h, filler.c_str(), ""), 0);
    ASSERT_GE(VLIBCSzHashSetValue(&h, "abcd", ""), 0);
    // The total shows that no rebuild moved the entries away from the end.
    ASSERT_EQ(h->cbStrTotal, 512);
    ASSERT_EQ(h->cbStrFree, 1);
    EXPECT_STREQ(VLIBCSzHashGetValue(h, "abcd"), "");
    // All three begin with the stored key, so a comparison has to end at that key's NUL and not
    // run on for the length of the one looked up.
    for (const char *longer : {"abcde", "abcdefgh", "abcdefghijklmnopq"})
        EXPECT_EQ(VLIBCSzHashGetValue(h, longer), nullptr) << longer;
    VLIBCSzHashFree(h);
}
