// The link-movie wizard: five frames in a stack, walked in the order 0, 3,
// 1, 2, 4. The page checks, the proposed names and the work of "完了" are
// the plain functions of LinkMovieWizard.h; the window shows the pages and
// keeps the results for its caller.
#pragma once

#include "LinkMovieWizard.h"

#include <QDialog>

#include <array>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTreeWidget;

namespace cueforge {

class frmWizard final : public QDialog {
    Q_OBJECT
  public:
    static constexpr int StepCount = 5;

    explicit frmWizard(QWidget *parent = nullptr);

    const WizardResults &results() const { return m_results; }
    bool Finished() const { return m_results.Finished; }
    // The step shown, 0 to 4, and the frame that shows it.
    int step() const { return m_step; }
    int currentFrame() const;

    // The buttons, as a user presses them.
    void next();
    void back();
    void complete();
    // "..." and "追加(&A)" and "削除(&D)".
    void browse();
    void addFiles();
    void removeFiles();

    // The entries of the source list.
    std::vector<ImportEntry> importEntries() const;

  private:
    QWidget *buildStart();
    QWidget *buildFileSettings();
    QWidget *buildSources();
    QWidget *buildParameters();
    QWidget *buildSummary();
    std::optional<PageFailure> checkPage();
    void enterPage();
    void showStep();
    void fail(const PageFailure &failure);
    FileSettings fileSettings() const;
    int selectedGather() const;
    void titleChanged();

    QStackedWidget *m_frames = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_next = nullptr;
    QPushButton *m_finish = nullptr;
    QLineEdit *m_parentFolder = nullptr;
    QLineEdit *m_title = nullptr;
    QLineEdit *m_fileName = nullptr;
    QLineEdit *m_folder = nullptr;
    QCheckBox *m_folderExists = nullptr;
    QTreeWidget *m_importFiles = nullptr;
    QLineEdit *m_author = nullptr;
    QLineEdit *m_genre = nullptr;
    QButtonGroup *m_gather = nullptr;
    QButtonGroup *m_listName = nullptr;
    std::array<QLabel *, 8> m_summary{};
    WizardResults m_results;
    int m_step = 0;
};

} // namespace cueforge
