// The pages of the convert-album wizard: dialogs 166 (title) and 169 (report).
#include "wizards/ConvertAlbumWizard.h"
#include "wizards/WizardWindows.h"

#include "WizardPageParts.h"

#include <QLineEdit>

using namespace kiv::wizards;

namespace {

// Edits the wizard's title. next() checks the wizard's copy and not the text field, so
// readControls has to run before it, and updateControls after start() has loaded a title.
class CAlbumSelectTitlePage : public CWizardPage {
  public:
    explicit CAlbumSelectTitlePage(CConvertAlbumDlg &wizard) : CWizardPage(166), m_wizard(wizard) {
        auto *layout = new QVBoxLayout(content());
        layout->addWidget(
            staticText("マイリストをアルバムへ昇格します。昇格したアルバムはマイリストの追加元とし"
                       "て利用できます。\nアルバム項目名を指定してください。"));
        m_title = new QLineEdit;
        m_title->setObjectName(QStringLiteral("1059"));
        // The layout gives the field its parent, so Qt deletes it with the page.
        layout->addWidget(m_title);
        layout->addStretch();
    }
    void updateControls() override {
        m_title->setText(QString::fromStdString(m_wizard.getTitle()));
    }
    void readControls() override { m_wizard.setTitle(m_title->text().toStdString()); }

  private:
    CConvertAlbumDlg &m_wizard;
    QLineEdit *m_title;
};

class CAlbumReportPage : public CWizardPage {
  public:
    CAlbumReportPage() : CWizardPage(169) {
        auto *layout = new QVBoxLayout(content());
        layout->addWidget(
            staticText("マイリストのアルバムへの昇格準備が整いました。OKボタンを押してください。"));
        layout->addStretch();
    }
};

} // namespace

// The page factory keeps a reference to the wizard, so the wizard must outlive the sheet.
std::unique_ptr<CWizardSheet> createConvertAlbumWizardSheet(CConvertAlbumDlg &wizard,
                                                            QWidget *parent) {
    return std::make_unique<CWizardSheet>(
        QStringLiteral("アルバム昇格ウィザード"), wizard,
        [&wizard](int index) -> CWizardPage * {
            if (index == CConvertAlbumDlg::TitlePage)
                return new CAlbumSelectTitlePage(wizard);
            // Any index other than TitlePage ends here; this page only shows text and needs no
            // access to the wizard.
            return new CAlbumReportPage;
        },
        parent);
}
