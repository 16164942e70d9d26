// The 36 getters of the task record, generated from the shapes of velmschedgetter.
#include "velmschedgetter.hpp"

using velm::SchedGetText;
using velm::SchedGetValue;

// Each expansion defines one function. The answer goes to *pVal as 1 or 0, while the return value
// tells only whether the call worked: asking IsTypeDaily about a weekly task returns 0 and stores
// 0. A null pointer gives -1, and *pVal is then left as it was.
#define SCHED_IS_TYPE(name, value)                                                  \
    int VELMSchedTaskIsType##name(int *pVal, const VELM_SCHED_TASK *pTask)          \
    {                                                                               \
        return SchedGetValue(pVal, pTask,                                           \
                             [](const VELM_SCHED_TASK &t) { return t.type == value; }); \
    }
// The macro ends with the closing brace of a function, so its uses take no semicolon.
SCHED_IS_TYPE(Once, VELM_SCHED_TYPE_ONCE)
SCHED_IS_TYPE(Daily, VELM_SCHED_TYPE_DAILY)
SCHED_IS_TYPE(Weekly, VELM_SCHED_TYPE_WEEKLY)
SCHED_IS_TYPE(Monthly, VELM_SCHED_TYPE_MONTHLY)
SCHED_IS_TYPE(Yearly, VELM_SCHED_TYPE_YEARLY)

int VELMSchedTaskIsNew(int *pVal, const VELM_SCHED_TASK *pTask)
{
    // VELMSchedTaskSave makes the same test on the id to choose between creating and editing, so
    // the two must stay in step.
    return SchedGetValue(pVal, pTask,
                         [](const VELM_SCHED_TASK &t) { return t.id == VELM_SCHED_ID_NEW; });
}

// Compares with the one enabled value, so any other state is reported as 0.
int VELMSchedTaskIsEnabled(int *pVal, const VELM_SCHED_TASK *pTask)
{
    return SchedGetValue(pVal, pTask, [](const VELM_SCHED_TASK &t) {
        return t.state == VELM_SCHED_STATE_ENABLED;
    });
}

// Only a stored 1 counts as set: a field holding 2 is reported as 0. SchedSetFlag keeps the same
// rule when it writes.
#define SCHED_GET_FLAG(name, field)                                                       \
    int VELMSchedTaskGet##name(int *pVal, const VELM_SCHED_TASK *pTask)                   \
    {                                                                                     \
        return SchedGetValue(pVal, pTask, [](const VELM_SCHED_TASK &t) { return t.field == 1; }); \
    }
// The first argument becomes the end of the function name and the second the member that is read:
// Listable and listable give VELMSchedTaskGetListable, which reads t.listable. In the text family
// further down, the result is cut to fit: a buffer of 8 bytes receives at most 7 characters and
// the terminator, and the call still returns 0.
SCHED_GET_FLAG(Listable, listable)
SCHED_GET_FLAG(CanEditName, canEditName)
SCHED_GET_FLAG(CanEditOwner, canEditOwner)
SCHED_GET_FLAG(SimpleEditForm, simpleEditForm)
SCHED_GET_FLAG(CanRunAppSameTime, canRunAppSameTime)
SCHED_GET_FLAG(CanRunTaskSameTime, canRunTaskSameTime)
SCHED_GET_FLAG(CanRunFromUI, canRunFromUI)
SCHED_GET_FLAG(CanDeleteFromUI, canDeleteFromUI)
SCHED_GET_FLAG(CanEditFromUI, canEditFromUI)

#define SCHED_GET_NUMBER(name, field, type)                                               \
    int VELMSchedTaskGet##name(type *pVal, const VELM_SCHED_TASK *pTask)                  \
    {                                                                                     \
        return SchedGetValue(pVal, pTask, [](const VELM_SCHED_TASK &t) { return t.field; }); \
    }
SCHED_GET_NUMBER(Owner, owner, uint32_t)
SCHED_GET_NUMBER(StartYear, startYear, uint32_t)
SCHED_GET_NUMBER(StartMonth, startMonth, uint32_t)
SCHED_GET_NUMBER(StartDay, startDay, uint32_t)
SCHED_GET_NUMBER(RunHour, runHour, uint32_t)
SCHED_GET_NUMBER(RunMin, runMin, uint32_t)
SCHED_GET_NUMBER(RepeatHour, repeatHour, uint32_t)
SCHED_GET_NUMBER(LastWorkHour, lastWorkHour, uint32_t)
SCHED_GET_NUMBER(ID, id, int32_t)
SCHED_GET_NUMBER(Backend, backend, int32_t)

#define SCHED_GET_TEXT(name, field)                                                  \
    int VELMSchedTaskGet##name(char *szBuf, int cbBuf, const VELM_SCHED_TASK *pTask) \
    {                                                                                \
        return SchedGetText(szBuf, cbBuf, pTask, &VELM_SCHED_TASK::field);           \
    }
SCHED_GET_TEXT(Name, szName)
SCHED_GET_TEXT(AppArgs, szAppArgs)
SCHED_GET_TEXT(AppName, szAppName)
SCHED_GET_TEXT(EditForm, szEditForm)
SCHED_GET_TEXT(EditDialog, szEditDialog)
SCHED_GET_TEXT(App, szApp)
SCHED_GET_TEXT(Week, szWeek)
SCHED_GET_TEXT(Cmd, szCmd)
SCHED_GET_TEXT(Action, szAction)
SCHED_GET_TEXT(NextTriggerTime, szNextTriggerTime)
