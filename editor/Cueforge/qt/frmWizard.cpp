/*
 * Shows a modal dialog that collects the settings for a link-movie play list over five pages and
 * does the file work at the end. The constructor builds the pages into a stack by frame number,
 * and m_step, translated by FrameOfStep, picks the one shown. Going forward checks the page being
 * left, then fills the page being entered; going back does neither. The text fields and the source
 * list keep their own contents between pages, while the alignment and naming choices are held in
 * m_results. complete() reads both, carries out the copy plan and closes the dialog only when that
 * succeeds.
 */
#include "frmWizard.h"

#include "FileCommands.h"
#include "FileDialogs.h"
#include "PlayList.h"

#include "kivshell/path.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace cueforge {

namespace {

// The frame each step shows.
constexpr std::array<int, frmWizard::StepCount> FrameOfStep{0, 3, 1, 2, 4};

// The std::string side of q() and s() is UTF-8, so Japanese titles and paths survive the round
// trip between the fields and the plain wizard functions.
QString q(const std::string &text) {
    return QString::fromStdString(text);
}

std::string s(const QString &text) {
    return text.toStdString();
}

// A page: its heading, its prompt, then its controls.
QWidget *page(const char *heading, const char *prompt, QLayout *controls) {
    // The frame starts without a parent; adding it to the stack gives it its owner.
    auto *frame = new QWidget;
    auto *layout = new QVBoxLayout(frame);
    auto *title = new QLabel(QString::fromUtf8(heading));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    auto *text = new QLabel(QString::fromUtf8(prompt));
    text->setWordWrap(true);
    layout->addWidget(text);
    // A page may come without controls. Adding the layout to the frame's own also makes the frame
    // the parent of the widgets in it.
    if (controls)
        layout->addLayout(controls);
    // The stretch takes up the spare height, so the controls stay at the top in a stack as tall as
    // its tallest page.
    layout->addStretch();
    return frame;
}

// The object name is more than a label: fail() finds the field to focus by it, so it has to agree
// with the names the page checks report.
QLineEdit *lineEdit(const char *name) {
    auto *edit = new QLineEdit;
    edit->setObjectName(QString::fromUtf8(name));
    return edit;
}

} // namespace

frmWizard::frmWizard(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frmWizard"));
    setWindowTitle(QStringLiteral("リンクムービー ウィザード"));
    setModal(true);

    // Frames by number: the stack's index is the frame's.
    m_frames = new QStackedWidget(this);
    // The order of these calls sets the frame numbers that FrameOfStep, checkPage() and
    // enterPage() rely on. A page moved here changes its number in all three.
    m_frames->addWidget(buildStart());
    m_frames->addWidget(buildSources());
    m_frames->addWidget(buildParameters());
    m_frames->addWidget(buildFileSettings());
    m_frames->addWidget(buildSummary());
    // Names follow the frame, not the step: the page shown at step 1 is frameProcess(3).
    for (int i = 0; i < StepCount; ++i)
        m_frames->widget(i)->setObjectName(QStringLiteral("frameProcess(%1)").arg(i));

    m_back = new QPushButton(QStringLiteral("戻る(&B)"), this);
    m_next = new QPushButton(QStringLiteral("次へ(&N)"), this);
    m_finish = new QPushButton(QStringLiteral("完了"), this);
    auto *cancel = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
    // Enter presses this button while the focus is not on another button that takes it.
    m_next->setDefault(true);
    m_back->setEnabled(false);
    // The finish button takes the place of the next button at the last step; next() and back()
    // swap the two.
    m_finish->hide();
    connect(m_back, &QPushButton::clicked, this, &frmWizard::back);
    connect(m_next, &QPushButton::clicked, this, &frmWizard::next);
    connect(m_finish, &QPushButton::clicked, this, &frmWizard::complete);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_back);
    buttons->addWidget(m_next);
    buttons->addWidget(m_finish);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_frames);
    layout->addLayout(buttons);
    // The dialog is held at the size its layout asks for, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    showStep();
}

// The index is in range because next() and back() keep m_step between 0 and StepCount - 1.
int frmWizard::currentFrame() const {
    return FrameOfStep[std::size_t(m_step)];
}

// ---- pages ------------------------------------------------------------------------------

QWidget *frmWizard::buildStart() {
    auto *controls = new QVBoxLayout;
    controls->addWidget(new QLabel(QStringLiteral("続けるには、[次へ]をクリックしてください。")));
    return page("リンクムービー情報ウィザードの開始",
                "これはリンクムービー情報を一括して取得するためのウィザードです。指定されたフォ"
                "ルダのムービーファイル一覧ををリンクムービー情報として構築します。",
                controls);
}

QWidget *frmWizard::buildFileSettings() {
    m_parentFolder = lineEdit("TextParentFolder");
    m_title = lineEdit("TextTitle");
    m_fileName = lineEdit("TextPlayListFilename");
    m_folder = lineEdit("TextFolder");
    m_folderExists = new QCheckBox(QStringLiteral("既存の格納フォルダ"));
    m_folderExists->setObjectName(QStringLiteral("CheckFolderExists"));
    auto *browseButton = new QPushButton(QStringLiteral("..."));
    browseButton->setObjectName(QStringLiteral("buttonBrowse"));
    connect(browseButton, &QPushButton::clicked, this, &frmWizard::browse);
    // textChanged also fires for setText, so the default title put in by enterPage() fills the
    // file and folder names in the same way as typing does.
    connect(m_title, &QLineEdit::textChanged, this, &frmWizard::titleChanged);
    // A different folder name empties the source list, whether it was typed or came from
    // titleChanged(). A user who goes back from the sources and alters the title may therefore
    // have to add the files again. The list is looked up when the signal fires, so it must exist
    // before the folder text first changes.
    connect(m_folder, &QLineEdit::textChanged, this, [this] { m_importFiles->clear(); });

    auto *parent = new QHBoxLayout;
    parent->addWidget(m_parentFolder);
    parent->addWidget(browseButton);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("位置(&C)"), parent);
    form->addRow(QStringLiteral("プレイリスト名(&N)"), m_title);
    form->addRow(QStringLiteral("ファイル名(&L)"), m_fileName);
    form->addRow(QStringLiteral("格納フォルダ名(&F)"), m_folder);
    form->addRow(QString(), m_folderExists);
    return page("ファイル設定の指定", "プレイリスト名を指定してください。", form);
}

QWidget *frmWizard::buildSources() {
    m_importFiles = new QTreeWidget;
    m_importFiles->setObjectName(QStringLiteral("lvImportFiles"));
    m_importFiles->setColumnCount(2);
    m_importFiles->setHeaderLabels({QStringLiteral("ファイル名"), QStringLiteral("フォルダ")});
    m_importFiles->setRootIsDecorated(false);
    // Several rows can be selected at once, and removeFiles() deletes them together.
    m_importFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto *add = new QPushButton(QStringLiteral("追加(&A)"));
    auto *remove = new QPushButton(QStringLiteral("削除(&D)"));
    connect(add, &QPushButton::clicked, this, &frmWizard::addFiles);
    connect(remove, &QPushButton::clicked, this, &frmWizard::removeFiles);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch();
    auto *controls = new QHBoxLayout;
    controls->addWidget(m_importFiles);
    controls->addLayout(buttons);
    return page("変換元フォルダの選択", "変換元のファイルを指定してください", controls);
}

QWidget *frmWizard::buildParameters() {
    m_author = lineEdit("TextAuthor");
    m_genre = lineEdit("TextGenre");
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("作成者名"), m_author);
    form->addRow(QStringLiteral("ジャンル"), m_genre);

    // The group makes the nine buttons exclusive, and the id given to each is the option number
    // that selectedGather() returns.
    m_gather = new QButtonGroup(this);
    auto *grid = new QGridLayout;
    for (int k = 0; k < 9; ++k) {
        auto *option = new QRadioButton;
        option->setObjectName(QStringLiteral("optionGather(%1)").arg(k));
        // The buttons have no caption, so the tool tip is what names the position.
        option->setToolTip(q(wizard::gatherText(k)));
        m_gather->addButton(option, k);
        // Options run row by row: option 5 lands in row 5 / 3 = 1, column 5 % 3 = 2, the right end
        // of the middle row.
        grid->addWidget(option, k / 3, k % 3);
    }
    auto *gatherBox = new QGroupBox(QStringLiteral("揃え指定"));
    auto *gatherLayout = new QHBoxLayout(gatherBox);
    gatherLayout->addLayout(grid);
    auto *note = new QLabel(
        QStringLiteral(" ムービーサイズに基づいた中心点への揃え位置を指定してください。"));
    note->setWordWrap(true);
    gatherLayout->addWidget(note);

    // A group of its own keeps this choice independent of the alignment. Its ids are 0 and 1,
    // while the naming method is stored as 1 and 2; checkPage() and enterPage() convert between
    // them.
    m_listName = new QButtonGroup(this);
    auto *listBox = new QGroupBox(QStringLiteral("リスト名"));
    auto *listLayout = new QVBoxLayout(listBox);
    const char *captions[] = {"拡張子を含まないファイル名", "ファイル名"};
    for (int k = 0; k < 2; ++k) {
        auto *option = new QRadioButton(QString::fromUtf8(captions[k]));
        option->setObjectName(QStringLiteral("optionListName(%1)").arg(k));
        m_listName->addButton(option, k);
        listLayout->addWidget(option);
    }

    auto *controls = new QVBoxLayout;
    controls->addLayout(form);
    controls->addWidget(gatherBox);
    controls->addWidget(listBox);
    return page("デフォルトパラメータの指定", "作成者、ジャンルを入力してください。", controls);
}

QWidget *frmWizard::buildSummary() {
    const char *captions[] = {"タイトル", "作成位置", "生成ファイル名", "変換先フォルダ名",
                              "リスト名", "揃え指定", "作成者名",       "ジャンル名"};
    auto *form = new QFormLayout;
    // The captions and the labels are matched by index, and enterPage() writes the labels by the
    // same numbers. A new row needs a change in all three places and in the size of m_summary.
    for (std::size_t i = 0; i < m_summary.size(); ++i) {
        m_summary[i] = new QLabel;
        m_summary[i]->setObjectName(QStringLiteral("labelSummary(%1)").arg(i));
        form->addRow(QString::fromUtf8(captions[i]), m_summary[i]);
    }
    form->addRow(QStringLiteral("作成日"), new QLabel(QStringLiteral("最終更新日")));
    auto *controls = new QVBoxLayout;
    controls->addLayout(form);
    controls->addWidget(new QLabel(
        QStringLiteral("リンクムービーファイルを構築するには[完了]をクリックしてください。")));
    return page("リンクムービー情報ウィザードの完了",
                "リンクムービー情報ウィザードを正常に完了しました。次の設定が選択されています。",
                controls);
}

// ---- walking ------------------------------------------------------------------------------

void frmWizard::showStep() {
    m_frames->setCurrentIndex(currentFrame());
}

// Checks the current page before moving, so a failure leaves the step, the buttons and the page as
// they were.
void frmWizard::next() {
    if (m_step >= StepCount - 1)
        return;
    if (std::optional<PageFailure> failure = checkPage()) {
        fail(*failure);
        return;
    }
    // The step moves first because enterPage() and showStep() both work from currentFrame(). From
    // step 0 this gives step 1, which fills and shows frame 3.
    ++m_step;
    m_back->setEnabled(true);
    if (m_step == StepCount - 1) {
        m_next->hide();
        m_finish->show();
    }
    // The page is filled before it is shown, so its old contents do not appear first.
    enterPage();
    showStep();
}

// Goes back without a check and without enterPage(), so the earlier page appears with what it last
// held, even if the page being left is incomplete.
void frmWizard::back() {
    if (m_step == 0)
        return;
    --m_step;
    m_next->show();
    m_finish->hide();
    m_back->setEnabled(m_step != 0);
    showStep();
}

// Shows the message, then puts the focus on the field at fault. An empty name means no field, and
// a name that no child widget carries leaves the focus alone.
void frmWizard::fail(const PageFailure &failure) {
    PlayList::showMessage(failure.message, MessageButtons::Ok, MessageIcon::Warning);
    if (!failure.focus.empty())
        if (auto *box = findChild<QWidget *>(q(failure.focus)))
            box->setFocus();
}

// Judges the page being left; an empty result lets next() go on. The start and summary frames have
// nothing to check.
std::optional<PageFailure> frmWizard::checkPage() {
    switch (currentFrame()) {
    case 3:
        return wizard::checkFileSettings(fileSettings());
    case 1:
        return wizard::checkSourceFiles(importEntries());
    case 2: {
        std::optional<PageFailure> failure =
            wizard::checkDefaultParameters(s(m_author->text()), s(m_genre->text()));
        // The choices are stored even when the text check above fails. With no button checked the
        // option is -1, and the earlier alignment stays.
        if (const int option = selectedGather(); option >= 0) {
            m_results.gatherX = wizard::gatherXOf(option);
            m_results.gatherY = wizard::gatherYOf(option);
        }
        // Id 0 becomes method 1; id 1 becomes method 2.
        m_results.namingMethod = m_listName->checkedId() == 0 ? 1 : 2;
        return failure;
    }
    default:
        return std::nullopt;
    }
}

// Prepares the page about to be shown. It runs on the way forward only, after checkPage() has
// stored the choices of the page before.
void frmWizard::enterPage() {
    switch (currentFrame()) {
    case 3:
        // Defaults go only into empty fields, so what the user typed survives leaving the page and
        // coming back.
        if (m_parentFolder->text().isEmpty())
            m_parentFolder->setText(q(wizard::defaultParentFolder()));
        if (m_title->text().isEmpty())
            m_title->setText(q(wizard::defaultTitle(PlayList::clock())));
        break;
    case 2:
        // The lookup gives null when no button has that id, and the group is then left as it is.
        if (QAbstractButton *option =
                m_gather->button(wizard::optionOf(m_results.gatherX, m_results.gatherY)))
            option->setChecked(true);
        m_listName->button(m_results.namingMethod == 1 ? 0 : 1)->setChecked(true);
        break;
    case 4:
        m_summary[0]->setText(m_title->text());
        m_summary[1]->setText(m_parentFolder->text());
        m_summary[2]->setText(m_fileName->text());
        m_summary[3]->setText(m_folder->text());
        // This reads the stored method, not the button; leaving frame 2 has just brought it up to
        // date.
        m_summary[4]->setText(q(wizard::namingText(m_results.namingMethod)));
        if (const int option = selectedGather(); option >= 0)
            m_summary[5]->setText(q(wizard::gatherText(option)));
        m_summary[6]->setText(m_author->text());
        m_summary[7]->setText(m_genre->text());
        break;
    default:
        break;
    }
}

// Gives -1 while no button is checked, so callers test for that before using the number.
int frmWizard::selectedGather() const {
    return m_gather->checkedId();
}

FileSettings frmWizard::fileSettings() const {
    return {s(m_parentFolder->text()), s(m_title->text()), s(m_fileName->text()),
            s(m_folder->text()), m_folderExists->isChecked()};
}

// Each change of the title proposes both names anew, replacing any typed by hand. Setting a
// different folder name also clears the source list.
void frmWizard::titleChanged() {
    const std::string title = s(m_title->text());
    m_fileName->setText(q(wizard::proposedFileName(title)));
    m_folder->setText(q(wizard::sanitizeTitle(title)));
}

// ---- controls ------------------------------------------------------------------------------

void frmWizard::browse() {
    // An empty result leaves the folder as it was.
    const std::string folder = browseFolder(nullptr);
    if (!folder.empty())
        m_parentFolder->setText(q(folder));
}

void frmWizard::addFiles() {
    FileDialogRequest request;
    request.title = "素材ファイル を追加する";
    // The filter is pairs of caption and patterns divided by bars: all material files, SWF files,
    // then pictures.
    request.filter = "素材ファイル (*.swf;*.jpg;*.jpeg)|*.swf;*.jpg;*.jpeg|SWFファイル(*.swf)|*."
                     "swf|画像ファイル(*.jpg;*.jpeg)|*.jpg;*.jpeg";
    request.defaultExtension = ".swf";
    IFileDialogs *dialogs = PlayList::fileDialogs();
    if (!dialogs)
        return;
    for (const std::string &path : dialogs->getOpenFileNames(nullptr, request)) {
        // Built with the tree as its parent, the item adds itself as the last row and belongs to
        // the tree. Nothing looks for duplicates, so a file chosen twice gets two rows.
        auto *item = new QTreeWidgetItem(m_importFiles);
        item->setText(0, q(std::string(kiv::shell::fileName(path))));
        item->setText(1, q(kiv::shell::folderOf(path)));
    }
}

void frmWizard::removeFiles() {
    // Deleting an item also takes it out of the tree. selectedItems() returns a list of its own,
    // so the deletions do not disturb the loop.
    qDeleteAll(m_importFiles->selectedItems());
}

// Reads the rows back in the order shown, as the pairs of name and folder that addFiles() split
// from each path.
std::vector<ImportEntry> frmWizard::importEntries() const {
    std::vector<ImportEntry> entries;
    for (int i = 0; i < m_importFiles->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = m_importFiles->topLevelItem(i);
        entries.push_back({s(item->text(0)), s(item->text(1))});
    }
    return entries;
}

void frmWizard::complete() {
    // The results are built apart from m_results, so a failed attempt leaves the stored choices
    // untouched and the user can try again.
    WizardResults results =
        wizard::results(fileSettings(), s(m_author->text()), s(m_genre->text()), m_results.gatherX,
                        m_results.gatherY, m_results.namingMethod);
    const std::vector<CopyStep> plan = wizard::copyPlan(importEntries(), results.Folder);
    // A returned text is the reason for failure: it is shown and the dialog stays open.
    if (std::optional<std::string> failure =
            wizard::finish(results.Folder, m_folderExists->isChecked(), plan)) {
        PlayList::showMessage(*failure, MessageButtons::Ok, MessageIcon::Warning);
        return;
    }
    // The results are stored before accept(), so they are in place when the dialog reports that it
    // was accepted.
    m_results = std::move(results);
    accept();
}

} // namespace cueforge
