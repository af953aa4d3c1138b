/*
 * Turns the stored number and name into a device index, opens a preview for that index and writes
 * a changed choice back. initialize() has to run first, since createPreview() and onDestroy() give
 * up without its device list. The list kept here and the one inside the preview share their names,
 * so the index means the same entry in both. Falling back to device 0 does not mark the choice as
 * changed; only selectDevice() does.
 */
#include "output/CaptureDeviceManager.h"

#include "settings/SettingsStore.h"

#include <cstdint>

namespace {

constexpr std::string_view NumberKey = "CAPTURE_PREVIEW_USING_DEVICE_NUMBER";
constexpr std::string_view NameKey = "CAPTURE_PREVIEW_USING_DEVICE_NAME";

// Whether a stored text holds a number at all: a text such as "x" reads as
// device 0 like "0" does, but is worth a line in the log.
bool startsWithNumber(std::string_view text) {
    std::size_t i = text.find_first_not_of(" \t\r\n");
    if (i != std::string_view::npos && (text[i] == '-' || text[i] == '+'))
        ++i;
    // For a blank text i is npos, which fails the size test before text[i] is read.
    return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

} // namespace

CCaptureDeviceManager::CCaptureDeviceManager(CSettingsStore *optionStore, LogSink log)
    : m_optionStore(optionStore), m_log(std::move(log)) {}

CCaptureDeviceManager::~CCaptureDeviceManager() {
    m_preview.reset();
    m_deviceList.reset();
}

void CCaptureDeviceManager::log(const std::string &line) const {
    if (m_log)
        m_log(line);
}

int CCaptureDeviceManager::storedDevice() const {
    // The option file may be missing or older than these keys: the program
    // starts with device 0 rather than not at all.
    if (!m_optionStore) {
        log("CCaptureDeviceManager::initialize no option store: device 0");
        return 0;
    }
    std::int32_t number = 0;
    if (!m_optionStore->getInt(NumberKey, number)) {
        log("CCaptureDeviceManager::initialize " + std::string(NumberKey) +
            " cannot be read: device 0");
        return 0;
    }
    // The stored name is not compared for device 0: a mismatch could only lead back to device 0.
    if (number == 0) {
        std::string text;
        if (m_optionStore->getString(NumberKey, text) && !startsWithNumber(text))
            log("CCaptureDeviceManager::initialize stored device \"" + text +
                "\" is no number: device 0");
        return 0;
    }
    if (number < 0 || number >= m_deviceList->getCount()) {
        log("CCaptureDeviceManager::initialize stored device " + std::to_string(number) +
            " is not among " + std::to_string(m_deviceList->getCount()) + " devices: device 0");
        return 0;
    }
    std::string name;
    if (!m_optionStore->getString(NameKey, name)) {
        log("CCaptureDeviceManager::initialize " + std::string(NameKey) +
            " cannot be read: device 0");
        return 0;
    }
    // saveChoice() takes the name from a device list too, so both sides are cut to 79 bytes alike.
    // If 1 was stored with "B" and the list is now "A", "C", the names differ and device 0 is
    // used.
    if (name != m_deviceList->getName(number)) {
        log("CCaptureDeviceManager::initialize stored device " + std::to_string(number) +
            " is now another device: device 0");
        return 0;
    }
    return number;
}

bool CCaptureDeviceManager::initialize() {
    m_deviceList = getCaptureDeviceList();
    if (!m_deviceList)
        return false;
    if (m_deviceList->getCount() == 0)
        return true;
    m_deviceIndex = storedDevice();
    return true;
}

void CCaptureDeviceManager::selectDevice(int index) {
    m_deviceIndex = index;
    m_changed = true;
}

bool CCaptureDeviceManager::createPreview() {
    if (!m_deviceList || m_deviceList->getCount() == 0)
        return false;
    // The old preview goes first, so its camera is stopped and released before a device is opened,
    // perhaps the same one. If opening fails, no preview is left.
    m_preview.reset();
    m_preview = CCapturePreviewFactory().createPreview(m_deviceIndex);
    if (!m_preview)
        log("CCaptureDeviceManager::createPreview device " + std::to_string(m_deviceIndex) +
            " cannot be opened");
    return m_preview != nullptr;
}

CCapturePreviewInterface *CCaptureDeviceManager::getPreview(bool createWhenMissing) {
    if (!m_preview && createWhenMissing)
        createPreview();
    return m_preview.get();
}

bool CCaptureDeviceManager::saveChoice() {
    if (!m_changed)
        return true;
    if (!m_optionStore)
        return false;
    m_optionStore->setString(NumberKey, std::to_string(m_deviceIndex));
    std::string name;
    if (m_deviceList)
        name = m_deviceList->getName(m_deviceIndex).value_or(std::string());
    m_optionStore->setString(NameKey, name);
    return true;
}

bool CCaptureDeviceManager::onDestroy() {
    if (!m_deviceList)
        return false;
    // With no devices listed nothing is written here, so the stored choice survives a session in
    // which no camera was present.
    if (m_deviceList->getCount() > 0)
        return saveChoice();
    return true;
}
