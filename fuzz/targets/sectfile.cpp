// Sectioned and line files: section listing, value look-up, header and line matching,
// line reads and rewrites, and a section rewrite whose result is read back. Input: the
// file, then optionally a section name, a key and a value (the line pattern too),
// split at the part separator.
// Invariants: the line pieces read back join to the file's bytes; rewriting one
// section leaves every other section's pairs as they were, every byte before the first
// section of its name and after that section's body as it was (a second section of the
// name included), and the section reads back the pairs it was given.
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "vlib/linefile.h"
#include "vlib/sectfile.h"
#include "vlib/szhash.h"
#include "vlib/szlist.h"

namespace {

const std::string kFile = "/etc/fuzz.sect";
constexpr int kMaxSections = 6;

using Pairs = std::map<std::string, std::string>;

struct Section {
    int rc;
    Pairs pairs;
    bool operator==(const Section &o) const { return rc == o.rc && pairs == o.pairs; }
};

Section GetSection(const std::string &path, const std::string &name)
{
    Section s{-1, {}};
    PVLIB_SZHASH hash = VLIBCSzHashAlloc(0);
    if (!hash)
        return s;
    s.rc = VLIBCFileGetSection(path.c_str(), name.c_str(), &hash);
    PVLIB_SZLIST keys = VLIBCSzListAlloc(0);
    if (keys && VLIBCSzHashEnumKey(hash, &keys) >= 0) {
        for (int i = 0; i < keys->nItem; i++) {
            const char *k = VLIBCSzListGet(keys, i);
            s.pairs[k] = VLIBCSzHashGetValue(hash, k);
        }
    }
    VLIBCSzListFree(keys);
    VLIBCSzHashFree(hash);
    return s;
}

std::vector<std::string> Sections(const std::string &path)
{
    std::vector<std::string> names;
    PVLIB_SZLIST list = VLIBCSzListAlloc(0);
    if (list && VLIBCFileEnumSection(path.c_str(), &list) > 0) {
        for (int i = 0; i < list->nItem; i++)
            names.emplace_back(VLIBCSzListGet(list, i));
    }
    VLIBCSzListFree(list);
    return names;
}

bool Plain(const std::string &s, const char *forbidden)
{
    return !s.empty() && strlen(s.c_str()) == s.size() && s.find_first_of(forbidden) == std::string::npos &&
           !isspace((unsigned char)s.front()) && !isspace((unsigned char)s.back());
}

std::string Describe(const std::string &name, const Section &a, const Section &b)
{
    auto text = [](const Section &s) {
        std::string t = "rc " + std::to_string(s.rc) + " {";
        for (const auto &[k, v] : s.pairs)
            t += "[" + k + "]=[" + v + "] ";
        return t + "}";
    };
    return "section [" + name + "] " + text(a) + " then " + text(b);
}

void LineReads(const std::string &path, const std::string &content, const std::string &pattern)
{
    PVLIB_SZLIST lines = VLIBCSzListAlloc(0);
    if (lines && VLIBCFileReadLines(path.c_str(), &lines) == 0 &&
        strlen(content.c_str()) == content.size()) {
        std::string joined;
        for (int i = 0; i < lines->nItem; i++)
            joined += VLIBCSzListGet(lines, i);
        FUZZ_CHECK(joined == content, "read lines [" + joined + "]");
    }
    VLIBCSzListFree(lines);
    std::string line;
    for (size_t start = 0; start < content.size() && start < 4096;) {
        size_t end = content.find('\n', start);
        line = content.substr(start, end == std::string::npos ? std::string::npos : end - start);
        VLIBCFileIsSection(line.c_str(), (int)line.size());
        VLIBCFileMatchSection(line.c_str(), (int)line.size(), pattern.c_str());
        for (int flags : {0, VLIB_LINE_PREFIX, VLIB_LINE_SUFFIX, VLIB_LINE_CASELESS})
            VLIBCFileLineMatch(line.c_str(), pattern.c_str(), flags);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    char buf[256];
    for (int flags : {0, VLIB_LINE_LAST, VLIB_LINE_PREFIX | VLIB_LINE_CASELESS, VLIB_LINE_SUFFIX})
        VLIBCFileGetLine(path.c_str(), pattern.c_str(), buf, sizeof(buf), flags);
}

/* The file's bytes before the first section of the name and after its body, as the
 * section writers find them; false when the file has no such section. */
bool AroundFirst(const std::string &content, const std::string &name, std::string &before,
                 std::string &after)
{
    size_t start = 0;
    bool inside = false;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        end = end == std::string::npos ? content.size() : end + 1;
        std::string line = content.substr(start, end - start);
        if (!inside && VLIBCFileIsSection(line.c_str(), (int)line.size()) &&
            VLIBCFileMatchSection(line.c_str(), (int)line.size(), name.c_str()) == 1) {
            before = content.substr(0, start);
            inside = true;
        } else if (inside && line[0] == '[') {
            after = content.substr(start);
            return true;
        }
        start = end;
    }
    after.clear();
    return inside;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> parts = velmfuzz::Split(data, size, 4);
    const std::string path = velmfuzz::Path(kFile);
    velmfuzz::Put(kFile, parts[0]);
    std::string pattern = parts[1].empty() ? "=" : std::string(parts[1].c_str());
    LineReads(path, parts[0], pattern);

    std::vector<std::string> names = Sections(path);
    std::map<std::string, Section> before;
    for (size_t i = 0; i < names.size() && before.size() < kMaxSections; i++) {
        if (before.count(names[i]))
            continue;
        before[names[i]] = GetSection(path, names[i]);
        char value[64];
        VLIBCFileGetSectionValue(path.c_str(), names[i].c_str(), parts[2].c_str(), value,
                                 sizeof(value));
    }
    std::string target = Plain(parts[1], "[]\r\n") ? parts[1] : names.empty() ? "fuzz" : names[0];
    // Section bodies are read with their keys and values unquoted: quotes do not come back.
    std::string key = Plain(parts[2], "=[]\r\n#;\"") ? parts[2] : "fuzzkey";
    std::string value = Plain(parts[3], "\r\n\"") ? parts[3] : "fuzz value";

    // One section rewritten: the others as they were, the section reads its new pairs.
    PVLIB_SZHASH hash = VLIBCSzHashAlloc(0);
    if (hash && VLIBCSzHashSetValue(&hash, key.c_str(), value.c_str()) >= 0) {
        std::string head, tail;
        const bool had = AroundFirst(parts[0], target, head, tail);
        int rc = VLIBCFileSetSection(path.c_str(), target.c_str(), nullptr, hash, nullptr);
        if (rc == 1 && had) {
            std::string now = velmfuzz::Box().Read(kFile);
            FUZZ_CHECK(now.compare(0, head.size(), head) == 0, "bytes before [" + target + "] changed");
            FUZZ_CHECK(now.size() >= head.size() + tail.size() &&
                           now.compare(now.size() - tail.size(), tail.size(), tail) == 0,
                       "bytes after the first [" + target + "] changed");
        }
        if (rc == 0)
            rc = VLIBCFileAddSection(path.c_str(), target.c_str(), hash, nullptr);
        FUZZ_CHECK(rc == 1, "section [" + target + "] not written, rc " + std::to_string(rc));
        for (const auto &[name, section] : before) {
            if (name == target)
                continue;
            Section after = GetSection(path, name);
            FUZZ_CHECK(after == section, Describe(name, section, after));
        }
        Section now = GetSection(path, target);
        Section want{1, {{key, value}}};
        FUZZ_CHECK(now == want, Describe(target, want, now));
        VLIBCFileSetSectionValue(path.c_str(), target.c_str(), "other", "1", "%s=%s\n");
        VLIBCFileRemoveSection(path.c_str(), target.c_str());
    }
    VLIBCSzHashFree(hash);

    // Line rewrites of the original file.
    velmfuzz::Put(kFile, parts[0]);
    VLIBCFileSetLine(path.c_str(), pattern.c_str(), value.c_str(), VLIB_LINE_PREFIX);
    VLIBCFileAddLine(path.c_str(), pattern.c_str(), key.c_str(), VLIB_LINE_AFTER);
    VLIBCFileSetLine(path.c_str(), pattern.c_str(), nullptr, VLIB_LINE_LAST);
    return 0;
}
