// The live picture of one capture device inside a window of the program.
// A preview is opened for a device, built and run by start, stopped by stop
// (a later start for the same owner runs it again without building it
// anew), and built again after selectDevice or for another owner. Results:
// 0 success, 1 nothing to do, negative values failures.
#pragma once

#include "output/CaptureBackend.h"
#include "output/CaptureDeviceList.h"

#include <QPointer>

#include <memory>
#include <string>

class QWidget;

class CCapturePreviewInterface {
  public:
    virtual ~CCapturePreviewInterface() = default;
    virtual bool isRunning() const = 0;
    // 0; -1 without a device list or with `reserved` not 0. An index outside
    // the list changes nothing and answers 0.
    virtual int selectDevice(int index, int reserved) = 0;
    // Builds the picture into `owner` (none: the owner of the last build)
    // and runs it. 0; -1 not opened; -2 no device; -6 the device's picture
    // cannot be taken; -7 no window can show it; -10 no session to run.
    virtual int start(QWidget *owner) = 0;
    // 0; 1 when not running; -1 not opened.
    virtual int stop() = 0;
    // 0; -1 when not running.
    virtual int resize(int width, int height) = 0;
    virtual CCaptureDeviceListInterface *getDeviceList() const = 0;
    // Why the last start failed, for the log; "" after a success.
    virtual std::string getFailureReason() const = 0;
};

class CCapturePreview : public CCapturePreviewInterface {
  public:
    // Result codes of open.
    static constexpr int DeviceFound = 100;
    static constexpr int DeviceNotFound = 0;

    CCapturePreview();
    ~CCapturePreview() override;
    CCapturePreview(const CCapturePreview &) = delete;
    CCapturePreview &operator=(const CCapturePreview &) = delete;

    // Finds the device of the list's index by its name.
    virtual int open(int index);

    bool isRunning() const override { return m_running; }
    int selectDevice(int index, int reserved) override;
    int start(QWidget *owner) override;
    int stop() override;
    int resize(int width, int height) override;
    CCaptureDeviceListInterface *getDeviceList() const override { return m_deviceList.get(); }
    std::string getFailureReason() const override { return m_failure; }

  private:
    enum GraphState { NotBuilt = 0, Built = 2 };

    int build(QWidget *owner);
    std::unique_ptr<CCaptureCameraInterface> findDevice(const std::string &name) const;
    int failWith(int code, std::string reason);

    // Set by open: the backend the device was found through.
    std::shared_ptr<CCaptureBackendInterface> m_backend;
    std::unique_ptr<CCaptureCameraInterface> m_camera;
    bool m_running = false;
    GraphState m_graphState = NotBuilt;
    std::unique_ptr<CCaptureDeviceList> m_deviceList;
    QPointer<QWidget> m_owner;
    bool m_builtForOwner = false;
    std::string m_failure;
};

class CCapturePreviewFactory {
  public:
    virtual ~CCapturePreviewFactory() = default;
    // An opened preview owned by the caller; none when the device is not found.
    std::unique_ptr<CCapturePreview> createPreview(int index) const;
};
