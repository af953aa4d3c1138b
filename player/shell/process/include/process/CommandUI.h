// How a command reports its menu state: to a menu item through an adapter
// that adds a suffix to the text, or into a plain record where a state is
// wanted without a menu.
#pragma once

#include <cstdint>
#include <string>

namespace KIVProcess {

class CCommandUI {
  public:
    virtual ~CCommandUI() = default;
    virtual void Enable(bool enabled) = 0;
    virtual void SetCheck(std::int32_t check) = 0;
    virtual void SetRadio(bool radio) = 0;
    virtual void SetText(const std::string &text) = 0;
};

class CCommandUIState final : public CCommandUI {
  public:
    void Enable(bool enabled) override { m_enabled = enabled; }
    void SetCheck(std::int32_t check) override { m_check = check; }
    void SetRadio(bool radio) override { m_radio = radio; }
    void SetText(const std::string &text) override { m_text = text; }
    bool getEnabled() const { return m_enabled; }
    std::int32_t getCheck() const { return m_check; }
    bool getRadio() const { return m_radio; }
    const std::string &getText() const { return m_text; }

  private:
    bool m_enabled = true;
    std::int32_t m_check = 1;
    bool m_radio = true;
    std::string m_text;
};

// Forwards to the menu item's own command-UI object, the text with the suffix.
class CCommandUIAdapter final : public CCommandUI {
  public:
    CCommandUIAdapter(CCommandUI &target, std::string suffix)
        : m_target(target), m_suffix(std::move(suffix)) {}
    void Enable(bool enabled) override { m_target.Enable(enabled); }
    void SetCheck(std::int32_t check) override { m_target.SetCheck(check); }
    void SetRadio(bool radio) override { m_target.SetRadio(radio); }
    void SetText(const std::string &text) override { m_target.SetText(text + m_suffix); }

  private:
    CCommandUI &m_target;
    std::string m_suffix;
};

} // namespace KIVProcess
