/*
 * Checks the capture index first and returns at once if it fails; only then is the monitor list
 * built from the screens, and its answer decides.
 */
#include "ScreenprobeCheck.h"

#include "output/CaptureDeviceList.h"
#include "output/MonitorList.h"

bool screenprobeAnswer(const CScreenprobeCommandLineInfo &info,
                       const CScreenSourceInterface &screens) {
    if (info.m_captureIndex >= 0) {
        const std::unique_ptr<CCaptureDeviceList> devices = getCaptureDeviceList();
        if (!devices || info.m_captureIndex >= devices->getCount())
            return false;
    }
    return CMonitorListFactory(info.m_usePrimaryDisplay).create(screens)->isUsable();
}
