// The book property dialog "項目のプロパティ" (146) over CBookPropModel:
// title, organizer and organizer URL of a my list, shown read-only for an
// album. The controls carry their resource ids as object names.
#pragma once

#include "itemprops/BookPropModel.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

class CBookPropDlg : public QDialog {
  public:
    CBookPropDlg(CPlayListShellInterface &shell, CBookPropModel::ActivePlayListSetter setter = {},
                 QWidget *parent = nullptr);
    ~CBookPropDlg() override;

    void setReadOnly(bool flag) { m_model.setReadOnly(flag); }
    void setBook(IPlayListLibrary *library, IPlayListBook *book, IPlayListChapter *attribute);
    bool isApplied() const { return m_model.isApplied(); }
    CBookPropModel &model() { return m_model; }

    // Button 1029 "適用(&A)".
    void OnApply();

  protected:
    void showEvent(QShowEvent *event) override;
    void accept() override;
    void done(int result) override;

  private:
    void OnInitDialog();
    void onEdit(CBookPropModel::Edit which);
    bool guarded(const char *where, const std::function<void()> &work);

    CPlayListShellInterface &m_shell;
    CBookPropModel m_model;
    QLineEdit *m_title;
    QLineEdit *m_type;
    QLineEdit *m_organizer;
    QLineEdit *m_organizerUrl;
    QLineEdit *m_path;
    QLineEdit *m_itemCount;
    QPushButton *m_apply;
    bool m_initialized = false;
};
