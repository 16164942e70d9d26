// Key-value files: the look-up of several keys, the key listing, the multi-key reader,
// and rewrites whose result is read back. Input: the file, then optionally a key and
// a value to set, split at the part separator.
// Invariants: setting one key (alone or through the multi-key rewrite, which also
// drops the first line of another key) leaves every other key's value as it was and
// the key reads back its new value; removing a key leaves the others as they were and
// the key absent.
#include <string.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "fuzz_support.hpp"
#include "vlib/kvfile.h"
#include "vlib/kvkeys.h"
#include "vlib/szhash.h"
#include "vlib/szlist.h"

namespace {

const std::string kFile = "/etc/fuzz.conf";

struct Value {
    int rc;
    std::string text;
    bool operator==(const Value &o) const { return rc == o.rc && text == o.text; }
};

Value Get(const std::string &path, const std::string &key, int flags = 0)
{
    char buf[8192] = "";
    int rc = VLIBCFileGetKeyValue(path.c_str(), key.c_str(), buf, sizeof(buf), flags);
    return {rc, rc > 0 ? std::string(buf) : std::string()};
}

std::map<std::string, Value> GetAll(const std::string &path, const std::set<std::string> &keys)
{
    std::map<std::string, Value> values;
    for (const std::string &k : keys)
        values[k] = Get(path, k);
    return values;
}

// Keys the readers find in the file (the first few, to keep runs fast), and a few
// every settings file may hold.
std::set<std::string> Keys(const std::string &path)
{
    constexpr int kMaxFileKeys = 6;
    std::set<std::string> keys = {"unique", "majorversion", "a", "fuzzkey"};
    PVLIB_SZHASH hash = VLIBCSzHashAlloc(0);
    if (hash && VLIBCFileGetPair(path.c_str(), &hash) >= 0) {
        PVLIB_SZLIST list = VLIBCSzListAlloc(0);
        if (list && VLIBCSzHashEnumKey(hash, &list) >= 0) {
            for (int i = 0; i < list->nItem && i < kMaxFileKeys; i++)
                keys.insert(VLIBCSzListGet(list, i));
        }
        VLIBCSzListFree(list);
    }
    VLIBCSzHashFree(hash);
    return keys;
}

// A key the readers can find again: no comment mark, no '=' or line break, no blank
// or quote at either end (the readers trim those).
bool WellFormedKey(const std::string &k)
{
    return !k.empty() && k.front() != '"' && k.back() != '"' && k[0] != '#' && k[0] != ';' && k.find_first_of("=\r\n", 0) == std::string::npos &&
           strlen(k.c_str()) == k.size() && !isspace((unsigned char)k.front()) &&
           !isspace((unsigned char)k.back());
}

// Values are read back trimmed of blanks and of a pair of quotes: none at either end.
bool WellFormedValue(const std::string &v)
{
    return !v.empty() && v.front() != '"' && v.back() != '"' && v.find_first_of("\r\n") == std::string::npos &&
           strlen(v.c_str()) == v.size() && !isspace((unsigned char)v.front()) &&
           !isspace((unsigned char)v.back());
}

std::string Describe(const std::string &key, const Value &before, const Value &after)
{
    return "key [" + key + "] before rc " + std::to_string(before.rc) + " [" + before.text +
           "] after rc " + std::to_string(after.rc) + " [" + after.text + "]";
}

// A line quoted as a whole ("\"k\"=\"v\"") is key k for the look-up but key k" for the
// multi-key rewrite, which unquotes the whole line first: that writer then appends the key
// after it, and the look-up still finds the earlier line.
bool HasWholeQuotedLine(const std::string &text)
{
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t first = line.find_first_not_of(" \t\r");
        size_t last = line.find_last_not_of(" \t\r");
        if (first != std::string::npos && last > first && line[first] == '"' && line[last] == '"')
            return true;
    }
    return false;
}

void ExpectOthersKept(const std::map<std::string, Value> &before, const std::string &path,
                      const std::set<std::string> &changed, bool skipQuoted = false)
{
    for (const auto &[key, value] : before) {
        if (changed.count(key) || (skipQuoted && key[0] == '"'))
            continue;
        Value after = Get(path, key);
        FUZZ_CHECK(after == value, Describe(key, value, after));
    }
}

void Reads(const std::string &path, const std::set<std::string> &keys, const std::string &key)
{
    for (const std::string &k : keys) {
        if (k != "unique" && k != key)
            continue;
        Get(path, k, VLIB_KV_LAST_LINE);
        VLIBCFileGetKeyValue(path.c_str(), k.c_str(), nullptr, 0, 0);
        char small[4];
        VLIBCFileGetKeyValue(path.c_str(), k.c_str(), small, sizeof(small), 0);
        VLIBCFileCheckKeyValue(path.c_str(), k.c_str(), "yes", -7);
    }
    PVLIB_SZLIST list = VLIBCSzListAlloc(0);
    PVLIB_SZHASH hash = VLIBCSzHashAlloc(0);
    for (const std::string &k : keys)
        VLIBCSzListPush(&list, k.c_str());
    if (list && hash) {
        VLIBCFileGetKeys(path.c_str(), list, &hash, "=");
        VLIBCSzHashClear(hash);
        VLIBCFileGetKeys(path.c_str(), nullptr, &hash, "=: \t");
    }
    VLIBCSzHashFree(hash);
    VLIBCSzListFree(list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> parts = velmfuzz::Split(data, size, 3);
    std::string key = WellFormedKey(parts[1]) ? parts[1] : "fuzzkey";
    std::string value = WellFormedValue(parts[2]) ? parts[2] : "fuzz value";
    const std::string path = velmfuzz::Path(kFile);
    velmfuzz::Put(kFile, parts[0]);

    std::set<std::string> keys = Keys(path);
    keys.insert(key);
    Reads(path, keys, key);
    std::map<std::string, Value> before = GetAll(path, keys);

    // One key set: every other key as it was, the key itself reads its new value.
    FUZZ_CHECK(VLIBCFileSetKeyValue(path.c_str(), key.c_str(), value.c_str(), nullptr) == 1, key);
    ExpectOthersKept(before, path, {key});
    Value now = Get(path, key);
    FUZZ_CHECK(now.rc > 0 && now.text == value, Describe(key, Value{1, value}, now));

    // The multi-key rewrite: one key set and another removed in one pass.
    velmfuzz::Put(kFile, parts[0]);
    std::string removed;
    for (const auto &[k, v] : before) {
        if (k != key && v.rc > 0 && WellFormedKey(k)) {
            removed = k;
            break;
        }
    }
    PVLIB_SZHASH set = VLIBCSzHashAlloc(0);
    PVLIB_SZHASH remove = VLIBCSzHashAlloc(0);
    if (set && remove) {
        VLIBCSzHashSetValue(&set, key.c_str(), value.c_str());
        if (!removed.empty())
            VLIBCSzHashSetValue(&remove, removed.c_str(), "");
        int rc = VLIBCFileSetKeys(path.c_str(), set, remove, nullptr);
        FUZZ_CHECK(rc >= 1, "multi-key rewrite failed for [" + key + "]");
        // The multi-key rewrite takes a line in quotes as a whole ("a=1" is key a), where
        // the look-up reads its key with the quote: such keys are not compared.
        ExpectOthersKept(before, path, {key, removed}, true);
        now = Get(path, key);
        FUZZ_CHECK(now.rc > 0 && (now.text == value || HasWholeQuotedLine(parts[0])),
                   Describe(key, Value{1, value}, now));
    }
    VLIBCSzHashFree(set);
    VLIBCSzHashFree(remove);

    // One key removed: the others as they were.
    velmfuzz::Put(kFile, parts[0]);
    int removedLines = VLIBCFileRemoveKey(path.c_str(), key.c_str());
    FUZZ_CHECK(removedLines >= 0, key);
    ExpectOthersKept(before, path, {key});
    now = Get(path, key);
    FUZZ_CHECK(now.rc == 0 || (removedLines == 0 && now == before[key]),
               Describe(key, before[key], now));
    return 0;
}
