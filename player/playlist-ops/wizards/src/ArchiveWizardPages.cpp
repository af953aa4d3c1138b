// The pages of the archive wizard: dialogs 109 (selection kind), 107 (check
// tree) and 108 (archive file and operation).
#include "wizards/ArchiveWizard.h"
#include "wizards/CheckTreeCtrl.h"
#include "wizards/WizardWindows.h"

#include "WizardPageParts.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

using namespace kiv::wizards;

namespace {

// The page keeps no choice of its own: it shows the wizard's method and hands the checked id back.
// checkedId() is -1 while no button is checked, so updateControls() has to select one first.
class CArchiveSelectMethodPage : public CWizardPage {
  public:
    explicit CArchiveSelectMethodPage(CArchiveWizardDlg &wizard)
        : CWizardPage(109), m_wizard(wizard) {
        auto *layout = new QVBoxLayout(content());
        layout->addWidget(staticText("どのプレイリストをバックアップしますか。"));
        m_kinds = radioGroup(
            this, layout,
            {{1012, "全てのプレイリスト", "全素材のプレイリストをアーカイブします。"},
             {1013, "全てのマイリスト",
              "全素材のプレイリストの内、マイリストに含まれる素材をアーカイブします。"},
             {1014, "全てのアルバム",
              "全素材のプレイリストの内、アルバムに含まれる素材をアーカイブします。"},
             {1015, "項目を指定する", "アーカイブするプレイリストを個別に選択します。"}});
        layout->addStretch();
    }
    void updateControls() override { checkButton(m_kinds, m_wizard.getMethod()); }
    void readControls() override { m_wizard.setMethod(m_kinds->checkedId()); }

  private:
    CArchiveWizardDlg &m_wizard;
    QButtonGroup *m_kinds;
};

// Has neither updateControls() nor readControls(), since ticks go straight into the wizard's tree
// model.
class CArchiveSelectPlayListPage : public CWizardPage {
  public:
    explicit CArchiveSelectPlayListPage(CArchiveWizardDlg &wizard) : CWizardPage(107) {
        auto *layout = new QVBoxLayout(content());
        layout->addWidget(
            staticText("アーカイブするプレイリストを下のリストに追加してください。アーカイブツー"
                       "ルによってこれらのプレイリストはアーカイブファイルに追加されます。"));
        auto *label = new QLabel(QStringLiteral("アーカイブするプレイリスト(&P)"));
        m_tree = new CCheckTreeCtrl;
        m_tree->setObjectName(QStringLiteral("1009"));
        label->setBuddy(m_tree);
        layout->addWidget(label);
        layout->addWidget(m_tree, 1);
        // The model belongs to the wizard, so the ticks outlast this page and close() can collect
        // them without it. The view's destructor still calls the model, which means the wizard
        // must outlive the page.
        m_tree->bindModel(&wizard.tree());
    }

  private:
    CCheckTreeCtrl *m_tree;
};

class CArchiveSelectFilePage : public CWizardPage {
  public:
    CArchiveSelectFilePage(CArchiveWizardDlg &wizard, CWizardFileDialogs *files)
        : CWizardPage(108), m_wizard(wizard), m_files(files) {
        auto *layout = new QVBoxLayout(content());
        layout->addWidget(staticText(
            "アーカイブファイルを指定してください。選択したプレイリストはこのアーカイブファイルに"
            "保存されます。アーカイブの完了後にアーカイブファイを変更することは出来ません。このフ"
            "ァイルは後からデータを復元するとき。コンピュータ間でデータをやり取りするときに使用しま"
            "す。"));
        m_operations =
            radioGroup(this, layout,
                       {{1005, "データをファイルに保存する", nullptr},
                        {1006, "データをファイルに保存後にプレイリストを削除する", nullptr},
                        {1007, "データを削除する", nullptr}});
        auto *label = new QLabel(QStringLiteral("アーカイブファイル(&V)"));
        m_fileName = new QLineEdit;
        m_fileName->setObjectName(QStringLiteral("1008"));
        label->setBuddy(m_fileName);
        m_browse = new QPushButton(QStringLiteral("参照(&R)..."));
        m_browse->setObjectName(QStringLiteral("1002"));
        auto *row = new QHBoxLayout;
        row->addWidget(m_fileName, 1);
        row->addWidget(m_browse);
        layout->addWidget(label);
        layout->addLayout(row);
        layout->addStretch();
        // idClicked comes only from clicks, so checking a button in updateControls() does not run
        // this. The operation is stored first because isFileNameEnabled() is asked of the wizard,
        // not of the buttons.
        connect(m_operations, &QButtonGroup::idClicked, this, [this] {
            readControls();
            enableFileName();
        });
        connect(m_browse, &QPushButton::clicked, this, &CArchiveSelectFilePage::browse);
    }
    void updateControls() override {
        checkButton(m_operations, m_wizard.getOperation());
        m_fileName->setText(QString::fromStdString(m_wizard.getArchiveFileName()));
        enableFileName();
    }
    // Stores the name as UTF-8, the form fromStdString() expects when updateControls() shows it
    // again.
    void readControls() override {
        m_wizard.setOperation(m_operations->checkedId());
        m_wizard.setArchiveFileName(m_fileName->text().toStdString());
    }

  private:
    void enableFileName() {
        m_fileName->setEnabled(m_wizard.isFileNameEnabled());
        m_browse->setEnabled(m_wizard.isFileNameEnabled());
    }
    // Typed text and operation are saved first: the text becomes the dialog's preset, and the
    // closing updateControls() would otherwise put back older values.
    void browse() {
        readControls();
        if (!m_files)
            return;
        const std::optional<std::string> chosen = m_files->getSaveFileName(
            this, {"qar", Wizard::archiveFileFilter(), m_wizard.getArchiveFileName()});
        // Cancelling keeps the name that was typed.
        if (!chosen)
            return;
        // The path goes through the wizard, and updateControls() brings it into the edit field.
        m_wizard.setArchiveFileName(*chosen);
        updateControls();
        m_fileName->setFocus();
    }

    CArchiveWizardDlg &m_wizard;
    // Not owned; when null, the browse button does no more than store the controls.
    CWizardFileDialogs *m_files;
    QButtonGroup *m_operations;
    QLineEdit *m_fileName;
    QPushButton *m_browse;
};

} // namespace

// The page factory keeps a reference to the wizard and the plain `files` pointer, and it runs
// whenever a page is first shown, so both must outlive the sheet.
std::unique_ptr<CWizardSheet> createArchiveWizardSheet(CArchiveWizardDlg &wizard,
                                                       CWizardFileDialogs *files, QWidget *parent) {
    return std::make_unique<CWizardSheet>(
        QStringLiteral("アーカイブウィザード"), wizard,
        [&wizard, files](int index) -> CWizardPage * {
            switch (index) {
            case CArchiveWizardDlg::MethodPage:
                return new CArchiveSelectMethodPage(wizard);
            case CArchiveWizardDlg::PlayListPage:
                return new CArchiveSelectPlayListPage(wizard);
            // Takes FilePage and every other index, so the factory never returns null.
            default:
                return new CArchiveSelectFilePage(wizard, files);
            }
        },
        parent);
}
