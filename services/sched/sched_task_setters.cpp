// The 34 setters of the task record, generated from the shapes of velmschedsetter.
#include "velmschedsetter.hpp"

using velm::SchedSetFlag;
using velm::SchedSetNumber;
using velm::SchedSetText;

// The function name fixes the type, so these setters take only the record and overwrite whatever
// type it had. They change the record in memory; storing it is left to VELMSchedTaskSave. A null
// record gives -1.
#define SCHED_SET_TYPE(name, value)                               \
    int VELMSchedTaskSetType##name(PVELM_SCHED_TASK pTask)        \
    {                                                             \
        return SchedSetNumber(pTask, &VELM_SCHED_TASK::type, value); \
    }
// The families below differ in how they treat a value. A flag becomes 0 unless it is exactly 1, so
// setting CanRunFromUI to 5 stores 0; State belongs to this family too and therefore ends as 0 or
// 1. A number is stored as given. A text is cut to its field and always terminated: a field of N
// bytes keeps N - 1 characters, and the call still returns 0. The text setters refuse a null text,
// so a field is cleared by passing an empty one.
SCHED_SET_TYPE(Once, VELM_SCHED_TYPE_ONCE)
SCHED_SET_TYPE(Daily, VELM_SCHED_TYPE_DAILY)
SCHED_SET_TYPE(Weekly, VELM_SCHED_TYPE_WEEKLY)
SCHED_SET_TYPE(Monthly, VELM_SCHED_TYPE_MONTHLY)
SCHED_SET_TYPE(Yearly, VELM_SCHED_TYPE_YEARLY)

#define SCHED_SET_FLAG(name, field)                                 \
    int VELMSchedTaskSet##name(PVELM_SCHED_TASK pTask, int value)   \
    {                                                               \
        return SchedSetFlag(pTask, &VELM_SCHED_TASK::field, value); \
    }
SCHED_SET_FLAG(State, state)
SCHED_SET_FLAG(Listable, listable)
SCHED_SET_FLAG(CanEditName, canEditName)
SCHED_SET_FLAG(CanEditOwner, canEditOwner)
SCHED_SET_FLAG(SimpleEditForm, simpleEditForm)
SCHED_SET_FLAG(CanRunAppSameTime, canRunAppSameTime)
SCHED_SET_FLAG(CanRunTaskSameTime, canRunTaskSameTime)
SCHED_SET_FLAG(CanRunFromUI, canRunFromUI)
SCHED_SET_FLAG(CanDeleteFromUI, canDeleteFromUI)
SCHED_SET_FLAG(CanEditFromUI, canEditFromUI)

#define SCHED_SET_NUMBER(name, field, type)                           \
    int VELMSchedTaskSet##name(PVELM_SCHED_TASK pTask, type value)    \
    {                                                                 \
        return SchedSetNumber(pTask, &VELM_SCHED_TASK::field, value); \
    }
SCHED_SET_NUMBER(Owner, owner, uint32_t)
SCHED_SET_NUMBER(StartYear, startYear, uint32_t)
SCHED_SET_NUMBER(StartMonth, startMonth, uint32_t)
SCHED_SET_NUMBER(StartDay, startDay, uint32_t)
SCHED_SET_NUMBER(RunHour, runHour, uint32_t)
SCHED_SET_NUMBER(RunMin, runMin, uint32_t)
SCHED_SET_NUMBER(RepeatHour, repeatHour, uint32_t)
SCHED_SET_NUMBER(LastWorkHour, lastWorkHour, uint32_t)
SCHED_SET_NUMBER(ID, id, int32_t)
SCHED_SET_NUMBER(Backend, backend, int32_t)

#define SCHED_SET_TEXT(name, field)                                          \
    int VELMSchedTaskSet##name(PVELM_SCHED_TASK pTask, const char *szVal)    \
    {                                                                        \
        return SchedSetText(pTask, &VELM_SCHED_TASK::field, szVal);          \
    }
SCHED_SET_TEXT(EditDialog, szEditDialog)
SCHED_SET_TEXT(EditForm, szEditForm)
SCHED_SET_TEXT(Name, szName)
SCHED_SET_TEXT(AppArgs, szAppArgs)
SCHED_SET_TEXT(AppName, szAppName)
SCHED_SET_TEXT(App, szApp)
SCHED_SET_TEXT(Week, szWeek)
SCHED_SET_TEXT(Cmd, szCmd)
SCHED_SET_TEXT(Action, szAction)
