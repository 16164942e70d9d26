// Small conveniences for tests of functions that take string lists and maps.
#ifndef VELM_TEST_FILES_MAPS_HPP
#define VELM_TEST_FILES_MAPS_HPP

#include <initializer_list>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "vlib/szhash.h"
#include "vlib/szlist.h"

namespace velmtest {

/* A string map owned by the test, freed at the end of scope. */
class Hash {
public:
    Hash() : Hash(std::initializer_list<std::pair<std::string, std::string>>{}) {}
    explicit Hash(std::initializer_list<std::pair<std::string, std::string>> pairs);
    ~Hash() { VLIBCSzHashFree(p); }
    Hash(const Hash &) = delete;
    Hash &operator=(const Hash &) = delete;
    /* The map's live entries. */
    std::map<std::string, std::string> Pairs() const;
    VLIB_SZHASH *p;
};

/* The live entries of any map. */
std::map<std::string, std::string> PairsOf(const VLIB_SZHASH *p);

/* A string list owned by the test. */
class List {
public:
    explicit List(const std::vector<std::string> &items = {});
    ~List() { VLIBCSzListFree(p); }
    List(const List &) = delete;
    List &operator=(const List &) = delete;
    std::vector<std::string> Items() const;
    VLIB_SZLIST *p;
};

/* The key=value pairs of a text (one per line), to compare bodies written in bucket order. */
std::map<std::string, std::string> ParsePairs(const std::string &text);

}  // namespace velmtest

#endif
