// The state of one command as its owner reports it: enabled, checked and,
// for items whose text changes at run time, the caption. The main frame asks
// for it through one path (CMainFrame::updateCmdUI) before a menu shows,
// for tool-bar buttons and accelerators.
#pragma once

#include <optional>
#include <string>

class CCommandUI {
  public:
    explicit CCommandUI(int id) : m_id(id) {}

    int getID() const { return m_id; }

    void Enable(bool on = true) { m_enabled = on; }
    // 0 unchecked, 1 checked.
    void SetCheck(int check = 1) { m_checked = check != 0; }
    void SetText(std::string text) { m_text = std::move(text); }

    bool isEnabled() const { return m_enabled; }
    bool isChecked() const { return m_checked; }
    // The caption a handler set; none keeps the item's own.
    const std::optional<std::string> &getText() const { return m_text; }

  private:
    int m_id;
    bool m_enabled = true;
    bool m_checked = false;
    std::optional<std::string> m_text;
};
