// The clone dialog: the source profile, the new name with the profile file
// and pages folder it makes, and the three choices of the clone.
#pragma once

#include "ProfileChangerUi.h"
#include "ProfileCloneRules.h"

#include <QDialog>

#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;

class CProfileCloneDlg : public QDialog {
    Q_OBJECT
  public:
    CProfileCloneDlg(IProfileChangerUi &ui, const std::vector<std::string> &profileFiles,
                     const std::vector<std::string> &pagesFolders, QWidget *parent = nullptr);

    // Shown when the dialog opens; read back after OK.
    int sourceIndex = 0;
    bool useClone = true;          // 1011
    bool includeTemplates = false; // 1016
    bool desktopShortcut = false;  // 1017
    CloneNames names;

    void onInitDialog();
    void accept() override;

  private:
    void updateFields(bool writeBack);

    IProfileChangerUi &m_ui;
    std::vector<std::string> m_profileFiles;
    std::vector<std::string> m_pagesFolders;
    QComboBox *m_source;
    QLineEdit *m_name;
    QLineEdit *m_profileFile;
    QLineEdit *m_pagesFolder;
    QCheckBox *m_useClone;
    QCheckBox *m_templates;
    QCheckBox *m_shortcut;
};
