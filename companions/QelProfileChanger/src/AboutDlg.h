// The about box of the switcher (dialog 100).
#pragma once

#include <QDialog>

class CAboutDlg : public QDialog {
  public:
    explicit CAboutDlg(QWidget *parent = nullptr);
};
