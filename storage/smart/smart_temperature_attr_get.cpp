// The disk temperature from attribute 194.
#include "smart_int.hpp"
#include "velm/smart.h"

int SmartTemperatureAttrGet(const void *values)
{
    return velm::SmartTemperatureOfAttr(values, 194);
}
