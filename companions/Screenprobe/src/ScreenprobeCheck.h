// The display check: whether the capture device named on the command line
// exists and whether the monitors give the on-air window a place.
#pragma once

#include "ScreenprobeCommandLineInfo.h"

class CScreenSourceInterface;

// True when usable: no capture index (or a negative one) or one below the
// number of capture devices, and a usable monitor list.
bool screenprobeAnswer(const CScreenprobeCommandLineInfo &info,
                       const CScreenSourceInterface &screens);
