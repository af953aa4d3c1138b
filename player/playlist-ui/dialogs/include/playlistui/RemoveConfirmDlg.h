// The question the My List dialog asks before it deletes a my-list row
// ("139"): yes, no or cancel, with "全て(&A)" to give the same answer for the
// rows still to come. Cancel is the default button, so Enter deletes nothing.
#pragma once

#include <QDialog>

#include <string>

class QCheckBox;
class QLabel;

class CRemoveConfirmDlg : public QDialog {
  public:
    enum Result { IDYES = 6, IDNO = 7, IDCANCEL = 2 };

    explicit CRemoveConfirmDlg(QWidget *parent = nullptr);

    // Set before each run. With m_bAll at 1 the check box is hidden and the
    // answer reads back as one for all rows.
    std::string m_strMessage;
    int m_bAll = 0;

    // Runs modally: IDYES, IDNO or IDCANCEL. After IDYES and IDNO m_bAll
    // holds the check box's state; a cancel leaves it as it was.
    int exec() override;
    // The same without blocking, for callers that wait on finished().
    void open() override;
    // Cancel, Esc and closing: IDCANCEL, m_bAll untouched.
    void reject() override;

  private:
    void initDialog();
    void answer(int result);

    QLabel *m_message = nullptr;
    QCheckBox *m_all = nullptr;
};
