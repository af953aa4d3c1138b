// The status information dialog: the status text, read-only, and a button
// that closes it.
#pragma once

#include <QDialog>

#include <string>

class CStatusInfoDlg : public QDialog {
  public:
    explicit CStatusInfoDlg(const std::string &statusText, QWidget *parent = nullptr);
};
