// A change of the crontab together with other files (a task's files) cut off before is put
// back by the next taker of the crontab lock. A step that reads the crontab or the tasks
// takes it first: read before, the cut-off state would be converted and written back.
#include "services_int.hpp"
#include "step_log.hpp"
#include "step_sched.hpp"

namespace steps {

bool SettleCrontab()
{
    velm::CrontabLock lock;
    if (!lock.Held())
        STEP_ERR("Failed to take the crontab lock[0x%04X %s:%d]", STEP_ERR_ARGS);
    return lock.Held();
}

}  // namespace steps
