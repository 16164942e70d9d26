// Shares on a tmpfs mounted at /volume1 (in this test process's own mount namespace), so
// that the index code meets the appliance's volume paths; readers of the queues.
#ifndef VELM_TEST_INDEX_FIXTURE_HPP
#define VELM_TEST_INDEX_FIXTURE_HPP

#include <string>
#include <vector>

#include "../share/share_fixture.hpp"
#include "velm/index.h"

namespace velmtest {

class IndexShares : public Shares {
protected:
    IndexShares();
    ~IndexShares() override;
    void SetUp() override;

    /* The model's capabilities in the defaults file. */
    void Capabilities(const std::string &keys);
    /* A share at /volume1/NAME with the status bits, its folder and its @eaDir folder. */
    void AddShare(const char *name, unsigned status);
    /* Lines of the file-index queue of a share folder (host path, empty when missing). */
    std::vector<std::string> FileQueue(const std::string &sharePath) const;
    std::string FileQueuePath(const std::string &sharePath) const;
    std::vector<std::string> MediaQueue() const;
    static std::vector<std::string> Lines(const std::string &hostFile);
    /* Creates a file (parents made) on the mounted volume. */
    static void Touch(const std::string &path, const std::string &text = "");

    bool mounted_ = false;

private:
    int lockFd_ = -1;
};

}  // namespace velmtest

#endif
