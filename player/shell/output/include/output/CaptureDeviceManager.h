// Which capture device the program shows, and its preview. The choice is
// kept in the option store under "CAPTURE_PREVIEW_USING_DEVICE_NUMBER" and
// "CAPTURE_PREVIEW_USING_DEVICE_NAME"; a stored number is taken only while
// the device of that number still has the stored name, otherwise device 0 is
// used.
#pragma once

#include "output/CaptureDeviceList.h"
#include "output/CapturePreview.h"

#include <functional>
#include <memory>
#include <string>

class CSettingsStore;

class CCaptureDeviceManager {
  public:
    // Receives a line for each stored choice that could not be used and
    // each preview that could not be made.
    using LogSink = std::function<void(const std::string &line)>;

    // `optionStore` may be none, and must outlive the manager.
    explicit CCaptureDeviceManager(CSettingsStore *optionStore, LogSink log = {});
    virtual ~CCaptureDeviceManager();
    CCaptureDeviceManager(const CCaptureDeviceManager &) = delete;
    CCaptureDeviceManager &operator=(const CCaptureDeviceManager &) = delete;

    // Takes the device list and the stored choice. A stored choice that
    // cannot be read or does not fit the devices means device 0; false only
    // when no device list can be had.
    bool initialize();
    // No range check: the choice is what the caller says.
    void selectDevice(int index);
    int getSelectedDevice() const { return m_deviceIndex; }
    // None before initialize.
    CCaptureDeviceListInterface *getDeviceList() const { return m_deviceList.get(); }
    // Replaces the preview by one for the chosen device. False without
    // devices (the old preview stays) or when the device cannot be opened.
    bool createPreview();
    CCapturePreviewInterface *getPreview(bool createWhenMissing);
    // Writes the choice into the option store when it changed; false
    // without a store.
    bool saveChoice();
    // False without a device list; with devices, saveChoice.
    bool onDestroy();

  private:
    void log(const std::string &line) const;
    int storedDevice() const;

    CSettingsStore *m_optionStore;
    LogSink m_log;
    int m_deviceIndex = 0;
    std::unique_ptr<CCaptureDeviceList> m_deviceList;
    std::unique_ptr<CCapturePreview> m_preview;
    bool m_changed = false;
};
