/*
 * Hands out lists that share one unchanging vector of device names, read from the backend when no
 * earlier list is left to share it, so an index means the same name in all lists alive together.
 */
#include "output/CaptureDeviceList.h"

#include "output/CaptureBackend.h"

std::optional<std::string> CCaptureDeviceList::getName(int index, int reserved) const {
    if (reserved != 0 || index < 0 || index >= getCount())
        return std::nullopt;
    return (*m_names)[static_cast<std::size_t>(index)];
}

int CCaptureDeviceList::getCount() const {
    return static_cast<int>(m_names->size());
}

std::unique_ptr<CCaptureDeviceList> getCaptureDeviceList() {
    // Held weakly: the names live as long as some list holds them.
    static std::weak_ptr<const CCaptureDeviceList::Names> shared;
    // A device plugged in or removed shows up only after the last list is gone and lock() comes
    // back empty.
    std::shared_ptr<const CCaptureDeviceList::Names> names = shared.lock();
    if (!names) {
        auto filled = std::make_shared<CCaptureDeviceList::Names>();
        for (const std::string &name : captureBackend()->deviceNames())
            filled->push_back(captureDeviceName(name));
        names = std::move(filled);
        shared = names;
    }
    return std::make_unique<CCaptureDeviceList>(std::move(names));
}
