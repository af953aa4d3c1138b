// A capture backend for tests: devices named by the test, each of which can
// be made to fail, and a record of what the capture classes asked of them.
#pragma once

#include "output/CaptureBackend.h"

#include <memory>
#include <string>
#include <vector>

class QWidget;

struct FakeCaptureDevice {
    std::string name;
    CCaptureCameraInterface::Fault attachFault = CCaptureCameraInterface::Fault::None;
    CCaptureCameraInterface::Fault runFault = CCaptureCameraInterface::Fault::None;
};

// What the cameras of one backend were asked, shared with the cameras so
// that it outlives any of them.
struct FakeCaptureRecord {
    std::vector<std::string> opened;
    int attaches = 0;
    int runs = 0;
    int halts = 0;
    int live = 0; // cameras not yet destroyed
    QWidget *owner = nullptr;
    int width = -1;
    int height = -1;
};

class FakeCaptureCamera : public CCaptureCameraInterface {
  public:
    FakeCaptureCamera(FakeCaptureDevice device, std::shared_ptr<FakeCaptureRecord> record)
        : m_device(std::move(device)), m_record(std::move(record)) {
        ++m_record->live;
    }
    ~FakeCaptureCamera() override { --m_record->live; }

    Fault attach(QWidget *owner, int width, int height) override {
        ++m_record->attaches;
        if (m_device.attachFault != Fault::None)
            return m_device.attachFault;
        m_record->owner = owner;
        place(width, height);
        return Fault::None;
    }
    Fault run() override {
        ++m_record->runs;
        return m_device.runFault;
    }
    void halt() override { ++m_record->halts; }
    void place(int width, int height) override {
        m_record->width = width;
        m_record->height = height;
    }
    std::string failureReason() const override {
        return m_device.attachFault == Fault::None && m_device.runFault == Fault::None
                   ? std::string()
                   : m_device.name + " fails";
    }

  private:
    FakeCaptureDevice m_device;
    std::shared_ptr<FakeCaptureRecord> m_record;
};

class FakeCaptureBackend : public CCaptureBackendInterface {
  public:
    FakeCaptureBackend() = default;
    explicit FakeCaptureBackend(const std::vector<std::string> &names) {
        for (const std::string &name : names)
            devices.push_back({name});
    }

    std::vector<std::string> deviceNames() override {
        std::vector<std::string> names;
        for (const FakeCaptureDevice &device : devices)
            names.push_back(device.name);
        return names;
    }
    std::unique_ptr<CCaptureCameraInterface> open(const std::string &name) override {
        for (const FakeCaptureDevice &device : devices) {
            if (device.name == name) {
                record->opened.push_back(name);
                return std::make_unique<FakeCaptureCamera>(device, record);
            }
        }
        return nullptr;
    }

    std::vector<FakeCaptureDevice> devices;
    std::shared_ptr<FakeCaptureRecord> record = std::make_shared<FakeCaptureRecord>();
};

// Makes a fake the backend of every capture class while it lives.
class ScopedCaptureBackend {
  public:
    explicit ScopedCaptureBackend(std::shared_ptr<CCaptureBackendInterface> backend) {
        setCaptureBackend(std::move(backend));
    }
    ~ScopedCaptureBackend() { setCaptureBackend(nullptr); }
    ScopedCaptureBackend(const ScopedCaptureBackend &) = delete;
    ScopedCaptureBackend &operator=(const ScopedCaptureBackend &) = delete;
};
