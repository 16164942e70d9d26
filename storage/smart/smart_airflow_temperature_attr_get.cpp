// The airflow temperature from attribute 190, which disks without 194 report instead.
#include "smart_int.hpp"
#include "velm/smart.h"

int SmartAirflowTemperatureAttrGet(const void *values)
{
    return velm::SmartTemperatureOfAttr(values, 190);
}
