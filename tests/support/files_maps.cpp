/*
 * Moves strings between the library's C lists and maps and the standard containers, so that tests
 * can compare contents by value and in key order.
 */
#include "files_maps.hpp"

#include <sstream>

namespace velmtest {

Hash::Hash(std::initializer_list<std::pair<std::string, std::string>> pairs) : p(VLIBCSzHashAlloc(0))
{
    for (auto &[k, v] : pairs)
        VLIBCSzHashSetValue(&p, k.c_str(), v.c_str());
}

std::map<std::string, std::string> Hash::Pairs() const
{
    return PairsOf(p);
}

std::map<std::string, std::string> PairsOf(const VLIB_SZHASH *p)
{
    std::map<std::string, std::string> out;
    // The key list frees itself on return; out holds copies of the strings.
    List keys;
    VLIBCSzHashEnumKey(p, &keys.p);
    for (const std::string &k : keys.Items())
        out[k] = VLIBCSzHashGetValue(p, k.c_str());
    return out;
}

List::List(const std::vector<std::string> &items) : p(VLIBCSzListAlloc(0))
{
    for (const std::string &s : items)
        VLIBCSzListPush(&p, s.c_str());
}

std::vector<std::string> List::Items() const
{
    std::vector<std::string> out;
    for (int i = 0; i < p->nItem; ++i)
        out.emplace_back(VLIBCSzListGet(p, i));
    return out;
}

std::map<std::string, std::string> ParsePairs(const std::string &text)
{
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // The first '=' splits the line, so "a=b=c" gives key "a" and value "b=c". A line without
        // one is skipped, and a repeated key keeps its last value.
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

}  // namespace velmtest
