// A recording implementation table for the virtual-space layer operations: every call of a
// row's operation is logged (with the layer status file as it stood at that moment) and
// answered from a script, so a test sees exactly what the operations asked of each layer.
#ifndef VELM_TEST_VSPACE_RECORDING_HPP
#define VELM_TEST_VSPACE_RECORDING_HPP

#include <array>
#include <map>
#include <string>
#include <vector>

#include "sandbox.hpp"
#include "velm/raid.h"
#include "velm/space.h"
#include "velm/vspace_op.h"

namespace velmtest {

constexpr const char *kVSpaceStatus = "/tmp/vspace_layer.status";
constexpr const char *kVSpaceCopy = "/etc/space/vspace_layer.conf";

/* A configuration list or a configuration, known to the log by its name. */
struct VSpaceConf {
    const char *name;
};

/* What an operation answers: its result and, for Create and Load, the device. */
struct VSpaceReply {
    int rc;
    std::string dev;
};

class VSpaceRecorder {
public:
    explicit VSpaceRecorder(const Sandbox &sb);
    ~VSpaceRecorder();

    /* Scripts the answer of "ROW.Op" (CanDo is scripted per action: "FCACHE.CanDo.2";
     * IsSupport, ConfSearch and ConfGet answer 0 / null with rc 0). */
    void Reply(const std::string &op, int rc, const std::string &dev = "");

    /* Every logged call, and only those of the six stack operations (Create, Delete, Load,
     * UnLoad, Change, UpdateSize). */
    const std::vector<std::string> &Calls() const { return calls_; }
    std::vector<std::string> Ops() const;
    /* The status file as it stood when the n-th stack operation was called. */
    std::string StatusAtOp(size_t n) const;
    void Clear();
    /* A device buffer handed to Create or Load was not cleared. */
    bool DirtyOutput() const { return dirtyOut_; }
    /* Configuration lists handed out by ConfGet and not freed yet. */
    int ConfsLive() const { return confsLive_; }

    /* The table: rows HA, SNAPSHOT_ORG, FCACHE with the operations each layer has
     * (Change only for FCACHE, UpdateSize not for FCACHE), or with every slot the library
     * calls; tests take slots out of a copy. */
    static std::array<VSPACE_IMPLEMENT, 4> Table(bool everySlot = false);
    /* Puts a table in place of the built-in one until the recorder goes away. */
    void Install(const VSPACE_IMPLEMENT *pTable);

    /* Used by the row functions. */
    static VSpaceRecorder *Current();
    VSpaceReply Answer(const std::string &op, const std::string &line, int defaultRc);
    void ConfHandedOut(int delta) { confsLive_ += delta; }
    void NoteDirty() { dirtyOut_ = true; }

private:
    const Sandbox &sb_;
    std::vector<std::string> calls_;
    std::vector<std::string> opStatus_;
    std::vector<size_t> opIndex_;
    std::map<std::string, VSpaceReply> replies_;
    bool dirtyOut_ = false;
    int confsLive_ = 0;
};

/* A volume space on /dev/md2 whose first array carries the given RAID UUID. */
struct VSpaceTestSpace {
    explicit VSpaceTestSpace(const char *szRaidUuid = "old-uuid");
    VSpaceTestSpace(const VSpaceTestSpace &) = delete;
    VSpaceTestSpace &operator=(const VSpaceTestSpace &) = delete;
    SPACE_INFO space{};
    RAID_INFO raid{};
    RAID_LIST list{};
};

}  // namespace velmtest

#endif
