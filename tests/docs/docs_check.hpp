// The check that the README and the pages of docs/ name only what is in the tree: files and
// folders, scripts and their options, the updater's options (against its usage lines),
// programs the build makes and environment variables the code reads.
#ifndef VELM_TEST_DOCS_CHECK_HPP
#define VELM_TEST_DOCS_CHECK_HPP

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace velmdocs {

/* What the pages are checked against. */
struct Tree {
    std::string top;                       // the source folder
    std::set<std::string> paths;           // every file and folder below it, relative ("a/b", "a/")
    std::set<std::string> folderNames;     // the last component of every folder
    std::set<std::string> fileNames;       // the last component of every file
    std::string sources;                   // the text of every source file, script and CMake file
    std::set<std::string> testPrograms;    // the test programs tests/CMakeLists.txt makes
};

/* What the updater itself says of its options. */
struct UpdaterOptions {
    std::vector<std::string> usageLines;   // what "updater -h" prints after its banner line
    std::set<char> inUsage;                // the options the usage lines name
    /* Runs the program with the option: 0 when it takes it, 255 on an option error. */
    std::function<int(char)> probe;

    bool Takes(char o) const { return Status(o) == 0; }
    bool Refuses(char o) const { return Status(o) == 255; }

private:
    int Status(char o) const
    {
        auto it = probed_.find(o);
        if (it == probed_.end())
            it = probed_.emplace(o, probe ? probe(o) : -1).first;
        return it->second;
    }
    mutable std::map<char, int> probed_;
};

/* Reads the tree below top (build folders and .git left out). */
Tree ReadTree(const std::string &top);

/* The options named in usage lines ("[-g]", " -v: ..."). */
std::set<char> UsageOptions(const std::vector<std::string> &usageLines);

/* What in the page text (named page, as "docs/UPDATER.md") names something the tree or the
 * updater does not have: one line per fault, empty when the page is sound. */
std::vector<std::string> CheckPage(const Tree &tree, const UpdaterOptions &updater,
                                   const std::string &page, const std::string &text);

}  // namespace velmdocs

#endif
