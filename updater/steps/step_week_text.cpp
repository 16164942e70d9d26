/*
 * Turns a weekday bit mask into seven characters: 0x41 gives "1000001".
 */
#include "step_sched.hpp"

std::string steps::WeekText(int mask)
{
    std::string week(7, '0');
    for (int day = 0; day < 7; day++)
        if (mask & (1 << day))
            week[day] = '1';
    return week;
}
