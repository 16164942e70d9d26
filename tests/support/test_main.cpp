// The main of every test program: GoogleTest's, plus a guard that fails a test which leaves
// the working folder or the system root changed, and puts them back, so that the cases of
// one program pass in any order.
#include <limits.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "vlib/root.h"

namespace {

std::string WorkingFolder()
{
    char buf[PATH_MAX];
    return getcwd(buf, sizeof(buf)) ? std::string(buf) : std::string();
}

class ProcessStateGuard : public ::testing::EmptyTestEventListener {
public:
    ProcessStateGuard() : cwd_(WorkingFolder()) {}

    void OnTestStart(const ::testing::TestInfo &) override { root_ = VLIBCRootGet(); }

    void OnTestEnd(const ::testing::TestInfo &) override
    {
        std::string cwd = WorkingFolder();
        if (cwd != cwd_) {
            ADD_FAILURE() << "the test left the working folder at \"" << cwd << "\" instead of \""
                          << cwd_ << "\"";
            if (chdir(cwd_.c_str()) != 0)
                ADD_FAILURE() << "cannot go back to \"" << cwd_ << "\"";
        }
        std::string root = VLIBCRootGet();
        if (root != root_) {
            ADD_FAILURE() << "the test left the system root at \"" << root << "\" instead of \""
                          << root_ << "\"";
            VLIBCRootSet(root_.c_str());
        }
    }

private:
    std::string cwd_;
    std::string root_;
};

}  // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ProcessStateGuard);
    return RUN_ALL_TESTS();
}
