// The video capture devices by name. The names are read once and shared by
// every list handed out while any of them lives; a holder may delete its
// list at any time without harming the others. Texts are UTF-8, each at most
// 79 bytes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

class CCaptureDeviceListInterface {
  public:
    virtual ~CCaptureDeviceListInterface() = default;
    // None when `reserved` is not 0 or the index is outside the list.
    virtual std::optional<std::string> getName(int index, int reserved = 0) const = 0;
    virtual int getCount() const = 0;
};

class CCaptureDeviceList : public CCaptureDeviceListInterface {
  public:
    using Names = std::vector<std::string>;

    explicit CCaptureDeviceList(std::shared_ptr<const Names> names) : m_names(std::move(names)) {}

    std::optional<std::string> getName(int index, int reserved = 0) const override;
    int getCount() const override;

  private:
    std::shared_ptr<const Names> m_names;
};

// A list owned by the caller. The first call while no list lives reads the
// devices from the capture backend; later ones share what it read.
std::unique_ptr<CCaptureDeviceList> getCaptureDeviceList();
