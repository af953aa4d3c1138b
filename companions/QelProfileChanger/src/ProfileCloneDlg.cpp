/*
 * Builds the clone dialog, keeps its fields in step with the typed name and takes its answers over
 * on OK. The public members carry values both ways: the caller sets them, onInitDialog puts them
 * into the widgets, and updateFields reads them back. The name rules themselves come from
 * ProfileCloneRules.
 */
#include "ProfileCloneDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

template <class W> W *named(W *widget, const char *id) {
    widget->setObjectName(id);
    return widget;
}

} // namespace

CProfileCloneDlg::CProfileCloneDlg(IProfileChangerUi &ui,
                                   const std::vector<std::string> &profileFiles,
                                   const std::vector<std::string> &pagesFolders, QWidget *parent)
    : QDialog(parent), m_ui(ui), m_profileFiles(profileFiles), m_pagesFolders(pagesFolders) {
    setWindowTitle(QStringLiteral("プロファイルの複製"));
    m_source = named(new QComboBox(this), "1009");
    m_name = named(new QLineEdit(this), "1006");
    m_profileFile = named(new QLineEdit(this), "1008");
    m_profileFile->setReadOnly(true);
    m_pagesFolder = named(new QLineEdit(this), "1007");
    m_pagesFolder->setReadOnly(true);
    m_useClone = named(new QCheckBox(QStringLiteral("複製したプロファイルを使う。"), this), "1011");
    m_templates = named(new QCheckBox(QStringLiteral("テンプレートも含めて複製"), this), "1016");
    m_shortcut = named(
        new QCheckBox(QStringLiteral("複製後デスクトップに\nショートカット作成"), this), "1017");

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("元のプロファイル"), m_source);
    form->addRow(QStringLiteral("複製プロファイル名"), m_name);
    form->addRow(QStringLiteral("プロファイルデータ名"), m_profileFile);
    form->addRow(QStringLiteral("複製フォルダ名"), m_pagesFolder);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok =
        named(buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole), "1");
    ok->setDefault(true);
    named(buttons->addButton(QStringLiteral("ｷｬﾝｾﾙ"), QDialogButtonBox::RejectRole), "2");
    connect(buttons, &QDialogButtonBox::accepted, this, &CProfileCloneDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CProfileCloneDlg::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_useClone);
    layout->addWidget(m_templates);
    layout->addWidget(m_shortcut);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The lambda makes each change of the name refresh the two read-only fields made from it.
    connect(m_name, &QLineEdit::textChanged, this, [this] { updateFields(true); });
}

// Must run after the caller has set the public members and before the dialog is shown, since the
// constructor leaves the widgets without these values.
void CProfileCloneDlg::onInitDialog() {
    m_source->clear();
    for (const std::string &file : m_profileFiles)
        m_source->addItem(QString::fromStdString(file));
    m_source->setCurrentIndex(sourceIndex);
    m_useClone->setChecked(useClone);
    m_templates->setChecked(includeTemplates);
    m_shortcut->setChecked(desktopShortcut);
    // The check boxes are set before the name because setText can fire textChanged, and
    // updateFields would then read unset boxes back over the caller's choices.
    m_name->setText(QString::fromStdString(names.name));
    // An empty name changes no text and so fires no signal; this call fills the derived fields in
    // that case too.
    updateFields(true);
}

void CProfileCloneDlg::updateFields(bool writeBack) {
    names = ProfileCloneRules::namesFor(m_name->text().toStdString());
    useClone = m_useClone->isChecked();
    includeTemplates = m_templates->isChecked();
    desktopShortcut = m_shortcut->isChecked();
    if (!writeBack)
        return;
    const QString name = QString::fromStdString(names.name);
    // Without the blocker the corrected text would fire textChanged and run updateFields again
    // from inside itself.
    if (m_name->text() != name) {
        // Blanks typed at either end disappear at once.
        const QSignalBlocker block(m_name);
        m_name->setText(name);
    }
    m_profileFile->setText(QString::fromStdString(names.profileFile));
    m_pagesFolder->setText(QString::fromStdString(names.pagesFolder));
}

// Reads the widgets without writing to them and asks the rules. A refusal shows its message and
// returns before QDialog::accept, so the dialog stays open with the typed name.
void CProfileCloneDlg::accept() {
    updateFields(false);
    if (const auto refusal = ProfileCloneRules::refusal(names, m_profileFiles, m_pagesFolders)) {
        m_ui.messageBox(*refusal, IProfileChangerUi::Icon::Error);
        return;
    }
    sourceIndex = m_source->currentIndex();
    QDialog::accept();
}
