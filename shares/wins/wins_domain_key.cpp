// The one key of a domain name, whatever its letter case.
#include <ctype.h>

#include <string>

#include "wins_fetch.hpp"
#include "wins_int.hpp"

std::string velm::DomainKey(const std::string &domain)
{
    std::string key;
    if (velm::UpperName(domain.c_str(), 128, key))
        return key;
    /* A name the list files cannot carry is still told apart by its ASCII letters. */
    key = domain;
    for (char &c : key)
        c = (char)toupper((unsigned char)c);
    return key;
}
