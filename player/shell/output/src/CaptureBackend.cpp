/*
 * Keeps the one backend slot of the process, filled with the Qt backend by the first request that
 * finds it empty, and cuts device names at whole UTF-8 characters.
 */
#include "output/CaptureBackend.h"

#include "QtCaptureBackend.h"

namespace {

constexpr std::size_t MaxDeviceNameBytes = 79;

std::shared_ptr<CCaptureBackendInterface> &currentBackend() {
    static std::shared_ptr<CCaptureBackendInterface> backend;
    return backend;
}

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

std::shared_ptr<CCaptureBackendInterface> captureBackend() {
    std::shared_ptr<CCaptureBackendInterface> &backend = currentBackend();
    if (!backend)
        backend = std::make_shared<CQtCaptureBackend>();
    return backend;
}

void setCaptureBackend(std::shared_ptr<CCaptureBackendInterface> backend) {
    currentBackend() = std::move(backend);
}

std::string captureDeviceName(std::string_view name) {
    if (name.size() <= MaxDeviceNameBytes)
        return std::string(name);
    // name[end] is the first byte dropped; while it continues a character, the cut moves back.
    // With a two-byte character at bytes 78 and 79, end goes from 79 to 78.
    std::size_t end = MaxDeviceNameBytes;
    while (end > 0 && isContinuationByte(name[end]))
        --end;
    return std::string(name.substr(0, end));
}
