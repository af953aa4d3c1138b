// The pages of the restore wizard, dialogs 110 (archive file), 111 (check
// tree), 112 (problems and methods) and 113 (report), and the restore-method
// dialog 147.
#include "wizards/CheckTreeCtrl.h"
#include "wizards/RestoreWizard.h"
#include "wizards/WizardWindows.h"

#include "WizardPageParts.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

using namespace kiv::wizards;

namespace {

QString q(const std::string &text) {
    return QString::fromStdString(text);
}

// Edits only the wizard's file text. next() compares that text with the path last used to decide
// whether to open an archive, so readControls has to run before it.
class CRestoreSelectFilePage : public CWizardPage {
  public:
    CRestoreSelectFilePage(CRestoreWizardDlg &wizard, CWizardFileDialogs *files)
        : CWizardPage(110), m_wizard(wizard), m_files(files) {
        auto *layout = new QVBoxLayout(content());
        layout->addWidget(staticText("復元するアーカイブファイルを指定してください。別のプレイリス"
                                     "トのアーカイブファイルも指定する事が出来ます。"));
        m_path = new QLineEdit;
        m_path->setObjectName(QStringLiteral("1008"));
        auto *browse = new QPushButton(QStringLiteral("参照(&R)..."));
        browse->setObjectName(QStringLiteral("1002"));
        auto *row = new QHBoxLayout;
        row->addWidget(m_path, 1);
        row->addWidget(browse);
        layout->addLayout(row);
        layout->addStretch();
        connect(browse, &QPushButton::clicked, this, &CRestoreSelectFilePage::browse);
    }
    void updateControls() override { m_path->setText(q(m_wizard.getFileText())); }
    void readControls() override { m_wizard.setFileText(m_path->text().toStdString()); }

  private:
    // The typed text is stored first, so that the file dialog starts from what the user sees. A
    // cancelled dialog returns no value and the text stays. With m_files null the button opens
    // nothing.
    void browse() {
        readControls();
        const std::string start = m_wizard.browseStart();
        if (!m_files)
            return;
        if (std::optional<std::string> chosen =
                m_files->getOpenFileName(this, {"qar", Wizard::archiveFileFilter(), start})) {
            m_wizard.browseChosen(*chosen);
            updateControls();
        }
    }

    CRestoreWizardDlg &m_wizard;
    CWizardFileDialogs *m_files;
    QLineEdit *m_path;
};

// Needs no updateControls or readControls, since the control is bound to the wizard's own tree
// model, whose notifier marks the tree as modified when a check changes. The wizard must therefore
// outlive the page.
class CRestoreSelectPlayListPage : public CWizardPage {
  public:
    explicit CRestoreSelectPlayListPage(CRestoreWizardDlg &wizard) : CWizardPage(111) {
        auto *layout = new QVBoxLayout(content());
        layout->addWidget(staticText("復元する項目を指定してください。"));
        layout->addWidget(staticText("復元する項目"));
        auto *tree = new CCheckTreeCtrl;
        tree->setObjectName(QStringLiteral("1009"));
        layout->addWidget(tree, 1);
        tree->bindModel(&wizard.tree());
    }
};

// Puts a window on a CSelectRestoreMethodDlg, which holds the choice, the name and the rules. The
// window forwards clicks and asks which controls to enable, and the caller reads the result from
// that object after the window is gone.
class CSelectRestoreMethodWindow : public QDialog {
  public:
    CSelectRestoreMethodWindow(CSelectRestoreMethodDlg &dialog, QWidget *parent)
        : QDialog(parent), m_dialog(dialog) {
        setObjectName(QStringLiteral("147"));
        setWindowTitle(QStringLiteral("復元方法の指定"));
        auto *layout = new QVBoxLayout(this);
        // The order is fixed: a button's position here is the choice number that choose() and
        // methodOfChoice() take, from 0 for overwriting to 3 for renaming. Moving a line would
        // give its text another method.
        m_choices = radioGroup(this, layout,
                               {{1040, "上書き", "既存の項目名に対して上書きします。"},
                                {1041, "復元しない", "復元対象から除外します。"},
                                {1042, "通常復元", "復元方法を通常に戻します"},
                                {1043, "項目名を変えて復元", nullptr}},
                               false);
        m_name = new QLineEdit;
        m_name->setObjectName(QStringLiteral("1035"));
        m_name->setEnabled(false);
        layout->addWidget(m_name);
        auto *buttons = new QDialogButtonBox;
        m_ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
        m_ok->setObjectName(QStringLiteral("1"));
        QPushButton *cancel =
            buttons->addButton(QStringLiteral("ｷｬﾝｾﾙ"), QDialogButtonBox::RejectRole);
        cancel->setObjectName(QStringLiteral("2"));
        layout->addWidget(buttons);
        // accept is virtual, so this signal reaches the override below and not QDialog's own
        // version.
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        connect(m_choices, &QButtonGroup::idClicked, this, [this](int choice) {
            m_dialog.choose(choice);
            m_name->setEnabled(m_dialog.isNewNameEnabled());
            m_ok->setEnabled(m_dialog.isOkEnabled());
        });
        if (!m_dialog.isRenameOffered()) {
            m_choices->button(3)->hide();
            m_name->hide();
        }
        m_ok->setEnabled(m_dialog.isOkEnabled());
    }
    // The name is handed over only now, so setNewName has to come before ok(). If ok() refuses,
    // for example a rename with an empty name, QDialog::accept is not called and the window stays
    // open.
    void accept() override {
        m_dialog.setNewName(m_name->text().toStdString());
        if (m_dialog.ok())
            QDialog::accept();
    }

  private:
    CSelectRestoreMethodDlg &m_dialog;
    QButtonGroup *m_choices;
    QLineEdit *m_name;
    QPushButton *m_ok;
};

// Lists the problems above the entries. A line's position in either list is also its index in the
// wizard's problemLines() or rows(), so both must stay in the wizard's order. The selection lives
// twice, in the tree widget and in the rows: readControls carries it to the wizard, showSelection
// brings it back.
class CRestoreSelectOperationPage : public CWizardPage {
  public:
    CRestoreSelectOperationPage(CRestoreWizardDlg &wizard, Wizard::Messenger messenger)
        : CWizardPage(112), m_wizard(wizard), m_messenger(std::move(messenger)) {
        auto *layout = new QVBoxLayout(content());
        layout->addWidget(staticText("復元できない項目があります。作業を継続するには復元先に対す"
                                     "る操作を指定してください。"));
        m_problems = new QListWidget;
        m_problems->setObjectName(QStringLiteral("1022"));
        layout->addWidget(m_problems);
        m_entries = new QTreeWidget;
        m_entries->setObjectName(QStringLiteral("1019"));
        m_entries->setRootIsDecorated(false);
        m_entries->setAllColumnsShowFocus(true);
        m_entries->setSelectionMode(QAbstractItemView::ExtendedSelection);
        m_entries->setContextMenuPolicy(Qt::CustomContextMenu);
        m_entries->setHeaderLabels({QStringLiteral("項目名"), QStringLiteral("復元方法"),
                                    QStringLiteral("種類"), QStringLiteral("分類"),
                                    QStringLiteral("名称候補")});
        // Same column order as columnsOf(): title, method, type, category, new title.
        const int widths[] = {100, 100, 80, 80, 100};
        for (int column = 0; column < 5; ++column)
            m_entries->setColumnWidth(column, widths[column]);
        m_entries->header()->setSectionsClickable(false);
        m_entries->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        layout->addWidget(m_entries, 1);
        auto *edit = new QPushButton(QStringLiteral("編集(&E)"));
        edit->setObjectName(QStringLiteral("32772"));
        auto *row = new QHBoxLayout;
        row->addStretch();
        row->addWidget(edit);
        layout->addLayout(row);

        connect(edit, &QPushButton::clicked, this, &CRestoreSelectOperationPage::onEdit);
        connect(m_entries, &QTreeWidget::itemDoubleClicked, this,
                &CRestoreSelectOperationPage::onEdit);
        // Replaces the whole selection by the row that has the problem; the focus moves so that
        // the keyboard works on the entries.
        connect(m_problems, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) {
            m_wizard.selectProblemRow(std::size_t(m_problems->row(item)));
            showSelection();
            m_entries->setFocus();
        });
        connect(m_entries, &QWidget::customContextMenuRequested, this,
                &CRestoreSelectOperationPage::contextMenu);
    }

    // Refills both lists from the wizard. clear() deletes the old items, and the constructor of
    // each new item appends it to the tree, which keeps positions equal to row indexes.
    void updateControls() override {
        m_problems->clear();
        for (const CRestoreWizardDlg::ProblemLine &line : m_wizard.problemLines())
            m_problems->addItem(q(line.text));
        m_entries->clear();
        for (const CRestoreWizardDlg::Row &row : m_wizard.rows()) {
            auto *item = new QTreeWidgetItem(m_entries);
            for (int column = 0; column < 5; ++column)
                item->setText(column, q(row.columns[std::size_t(column)]));
        }
        showSelection();
    }
    void readControls() override {
        std::vector<std::size_t> selected;
        for (int i = 0; i < m_entries->topLevelItemCount(); ++i)
            if (m_entries->topLevelItem(i)->isSelected())
                selected.push_back(std::size_t(i));
        m_wizard.selectRows(selected);
    }

  private:
    // Sets the flag in both directions, so a row that the wizard no longer has selected is
    // deselected too.
    void showSelection() {
        for (std::size_t i = 0; i < m_wizard.rows().size(); ++i) {
            QTreeWidgetItem *item = m_entries->topLevelItem(int(i));
            if (item)
                item->setSelected(m_wizard.rows()[i].selected);
        }
    }
    // Rewrites the columns that applyMethod() recomputes: method, category and new title. The two
    // lists of column numbers must agree. The items themselves stay, and with them the selection.
    void redrawRows() {
        for (std::size_t i = 0; i < m_wizard.rows().size(); ++i)
            if (QTreeWidgetItem *item = m_entries->topLevelItem(int(i)))
                for (int column : {1, 3, 4})
                    item->setText(column, q(m_wizard.rows()[i].columns[std::size_t(column)]));
    }
    // readControls has to come first, because both the count and applyMethod() use the wizard's
    // rows and not the widget. After a cancel, neither the entries nor their methods change.
    void onEdit() {
        readControls();
        CSelectRestoreMethodDlg dialog(m_messenger);
        // No selected row counts as multiple too; only exactly one gives false.
        dialog.setMultiple(m_wizard.selectedRowCount() != 1);
        if (runRestoreMethodDialog(dialog, this) != QDialog::Accepted)
            return;
        m_wizard.applyMethod(dialog);
        redrawRows();
    }
    // Opens only over an item. The point is in viewport coordinates, hence mapToGlobal on the
    // viewport. A menu closed without a choice gives null, which matches neither action.
    void contextMenu(const QPoint &point) {
        if (!m_entries->itemAt(point) || m_entries->selectedItems().isEmpty())
            return;
        QMenu menu(this);
        QAction *edit = menu.addAction(QStringLiteral("編集(&E)"));
        QAction *all = menu.addAction(QStringLiteral("すべて選択(&A)"));
        menu.setDefaultAction(edit);
        QAction *chosen = menu.exec(m_entries->viewport()->mapToGlobal(point));
        if (chosen == edit)
            onEdit();
        else if (chosen == all) {
            m_wizard.selectAllRows();
            showSelection();
        }
    }

    CRestoreWizardDlg &m_wizard;
    Wizard::Messenger m_messenger;
    QListWidget *m_problems;
    QTreeWidget *m_entries;
};

class CRestoreReportPage : public CWizardPage {
  public:
    CRestoreReportPage() : CWizardPage(113) {
        auto *layout = new QVBoxLayout(content());
        layout->addWidget(
            staticText("プレイリストの復元準備が整いました。完了ボタンを押してください。"));
        layout->addStretch();
    }
};

} // namespace

// Blocks until the window closes. Accepted comes only after ok() has agreed, and the choice and
// name can then be read from dialog.
int runRestoreMethodDialog(CSelectRestoreMethodDlg &dialog, QWidget *parent) {
    CSelectRestoreMethodWindow window(dialog, parent);
    return window.exec();
}

// The factory keeps a reference to the wizard and the files pointer, so both must outlive the
// sheet; the messenger is copied.
std::unique_ptr<CWizardSheet> createRestoreWizardSheet(CRestoreWizardDlg &wizard,
                                                       CWizardFileDialogs *files,
                                                       Wizard::Messenger messenger,
                                                       QWidget *parent) {
    return std::make_unique<CWizardSheet>(
        QStringLiteral("復元ウィザード"), wizard,
        [&wizard, files, messenger](int index) -> CWizardPage * {
            switch (index) {
            case CRestoreWizardDlg::FilePage:
                return new CRestoreSelectFilePage(wizard, files);
            case CRestoreWizardDlg::PlayListPage:
                return new CRestoreSelectPlayListPage(wizard);
            case CRestoreWizardDlg::OperationPage:
                return new CRestoreSelectOperationPage(wizard, messenger);
            // Any other index, not only ReportPage, gives the report page.
            default:
                return new CRestoreReportPage;
            }
        },
        parent);
}
