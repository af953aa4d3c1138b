// The switcher's message boxes as Qt shows them, titled with the program.
#pragma once

#include "ProfileChangerUi.h"

#include <QPointer>
#include <QWidget>

class QtProfileChangerUi : public IProfileChangerUi {
  public:
    void setParent(QWidget *parent) { m_parent = parent; }
    bool messageBox(const std::string &text, Icon icon, Buttons buttons) override;

  private:
    QPointer<QWidget> m_parent;
};
