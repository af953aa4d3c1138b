/*
 * Lets the user choose, clone and delete profiles, either with ordinary controls or, in theme
 * mode, through a movie that covers the dialog. Both ways share m_selected: updateList(true) reads
 * it from the list, and updateList(false) fills the list, and the movie once it is ready, from the
 * application's files. After files change, the code scans them again, sets m_selected and only
 * then refills. The movie's requests come in through onFlashCall, which drives the same hidden
 * list and the same deletion code.
 */
#include "ProfileChangerDlg.h"

#include "AboutDlg.h"
#include "DesktopShortcut.h"
#include "ProfileCloneDlg.h"
#include "ProfileDeleteRules.h"
#include "ThemeMovieCalls.h"

#include "kivshell/path.h"
#include "kivui/icons.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QUrl>
#include <QVBoxLayout>

namespace {

template <class W> W *named(W *widget, const char *id) {
    widget->setObjectName(id);
    return widget;
}

std::string withoutExtension(const std::string &file) {
    return std::string(kiv::shell::baseName(file));
}

} // namespace

CProfileChangerDlg::CProfileChangerDlg(
    CQelProfileChangerApp &app, std::function<std::unique_ptr<IThemeMovie>(QWidget *)> movieFactory,
    std::string desktopFolder, QWidget *parent)
    : QDialog(parent), m_app(app), m_desktopFolder(std::move(desktopFolder)) {
    setWindowTitle(QStringLiteral("QelProfileChanger"));
    setWindowIcon(kiv::ui::programIcon(kiv::ui::ProgramIcon::ProfileChanger));
    m_startAfter = named(new QCheckBox(QStringLiteral("終了後に開始"), this), "1015");
    m_clone = named(new QPushButton(QStringLiteral("複製(&C)"), this), "1003");
    m_delete = named(new QPushButton(QStringLiteral("削除(&D)"), this), "1004");
    m_label = named(new QLabel(QStringLiteral("プロファイル(&P)"), this), "1018");
    m_list = named(new QListWidget(this), "1000");
    // The label's shortcut, Alt+P, moves the focus to the list.
    m_label->setBuddy(m_list);
    m_ok = named(new QPushButton(QStringLiteral("OK"), this), "1");
    m_ok->setDefault(true);
    m_cancel = named(new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this), "2");

    auto *side = new QVBoxLayout;
    side->addWidget(m_ok);
    side->addWidget(m_cancel);
    side->addStretch();
    side->addWidget(m_clone);
    side->addWidget(m_delete);
    auto *listColumn = new QVBoxLayout;
    listColumn->addWidget(m_label);
    listColumn->addWidget(m_list, 1);
    listColumn->addWidget(m_startAfter);
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(listColumn, 1);
    layout->addLayout(side);

    connect(m_ok, &QPushButton::clicked, this, &CProfileChangerDlg::accept);
    connect(m_cancel, &QPushButton::clicked, this, &CProfileChangerDlg::reject);
    connect(m_clone, &QPushButton::clicked, this, &CProfileChangerDlg::onClone);
    connect(m_delete, &QPushButton::clicked, this, &CProfileChangerDlg::onDelete);
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        // Clearing the list reports row -1. Ignoring it keeps m_selected alive while
        // updateList(false) empties the list and fills it again.
        if (row >= 0)
            m_selected = row;
    });

    // The window menu of the desktop is not ours to extend: the about item
    // is the dialog's own context menu.
    auto *about = new QAction(QStringLiteral("QelProfileChanger のﾊﾞｰｼﾞｮﾝ情報(&A)..."), this);
    about->setObjectName("16");
    connect(about, &QAction::triggered, this, [this] {
        CAboutDlg dialog(this);
        dialog.exec();
    });
    addAction(about);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    // Kept in a member so that the modal run can be replaced by a caller.
    runCloneDialog = [](CProfileCloneDlg &dialog) { return dialog.exec(); };
    // Without theme mode or a factory m_movie stays null, which is why its later uses check it
    // first.
    if (m_app.isThemeMode() && movieFactory)
        m_movie = movieFactory(this);
    // Set before onInitDialog() loads the movie, so that the movie's first request already finds
    // its handler.
    if (m_movie)
        m_movie->setCallHandler([this](const QString &request) { onFlashCall(request); });
    onInitDialog();
}

CProfileChangerDlg::~CProfileChangerDlg() = default;

// Runs once at the end of the constructor, when the controls and any movie exist. It picks the
// starting row and then sets up one of the two modes.
void CProfileChangerDlg::onInitDialog() {
    m_startAfter->setChecked(!m_app.isThemeMode());
    m_selected = m_app.getCurrentIndex();
    updateList(false);
    if (m_app.isThemeMode()) {
        setWindowTitle(QStringLiteral("テーマの切り替え"));
        for (QWidget *control : std::initializer_list<QWidget *>{m_startAfter, m_clone, m_delete,
                                                                 m_ok, m_cancel, m_label, m_list})
            control->hide();
        // The theme's own control movie comes first. If its path is empty or the file is missing,
        // DEFAULT_CONTROL_PATH from the switcher's profile is used, resolved against the
        // application folder.
        std::string movie = m_app.getThemeControlPath();
        if (movie.empty() || !QFileInfo::exists(QString::fromStdString(movie))) {
            std::string path;
            if (CSettingsStore *profile = m_app.getSwitcherProfile())
                profile->getString("DEFAULT_CONTROL_PATH", path);
            movie = m_app.resolvePath(path, CQelProfileChangerApp::AppFolder);
        }
        if (m_movie) {
            m_movie->widget()->setObjectName("1019");
            m_movie->widget()->setGeometry(rect());
            m_movie->widget()->show();
            m_movie->loadMovie(
                QUrl::fromLocalFile(QString::fromStdString(movie)).toString(QUrl::FullyEncoded));
        }
    } else {
        CSettingsStore *profile = m_app.getSwitcherProfile();
        // Both start as true, so without a profile store the clone and delete buttons are shown.
        bool clone = true;
        bool remove = true;
        std::string title;
        if (profile) {
            profile->getBool("ENTRY_CLONE_ACCESS_PERMISSION", clone);
            profile->getBool("ENTRY_DELETE_ACCESS_PERMISSION", remove);
            profile->getString("TITLE", title);
        }
        m_clone->setVisible(clone);
        m_delete->setVisible(remove);
        if (!title.empty())
            setWindowTitle(QString::fromStdString(title));
    }
    // The larger value counts in each direction: a hint of 200 x 300 gives 320 x 300.
    resize(sizeHint().expandedTo(QSize(320, 240)));
    // The dialog never gets smaller than it first was.
    setMinimumSize(size());
}

bool CProfileChangerDlg::startAfterClose() const {
    return m_startAfter->isChecked();
}

// With read set, takes the selection from the list; otherwise fills the list from the
// application's files and selects m_selected again.
void CProfileChangerDlg::updateList(bool read) {
    if (read) {
        // A list without a current row reports -1, which becomes 0 here. So 0 doesn't prove that
        // there is an item, and callers still check it against the files.
        m_selected = std::max(0, m_list->currentRow());
        return;
    }
    const std::vector<std::string> &files = m_app.getProfileFiles();
    m_list->clear();
    for (const std::string &file : files)
        m_list->addItem(QString::fromStdString(withoutExtension(file)));
    // An index outside the new list selects nothing.
    if (m_selected >= 0 && m_selected < m_list->count())
        m_list->setCurrentRow(m_selected);
    // Until the movie has sent its initialize request nothing is sent to it; that request calls
    // this method again, so the movie then gets its data.
    if (m_flashReady && m_movie)
        for (const std::string &request : ThemeMovieCalls::fillRequests(m_app, m_selected))
            m_movie->callFunction(QString::fromStdString(request));
}

void CProfileChangerDlg::onClone() {
    updateList(true);
    const QListWidgetItem *current = m_list->currentItem();
    // The name is kept, not the row, because a new file can shift the rows.
    const std::string remembered = current ? current->text().toStdString() : std::string();

    CProfileCloneDlg dialog(m_app.ui(), m_app.getProfileFiles(), m_app.getPagesFolders(), this);
    dialog.sourceIndex = m_selected;
    struct Option {
        const char *key;
        bool *box;
        bool read;
    };
    // `read` starts as true for entries the store doesn't give. After the loop it holds the value
    // the dialog opened with, against which the user's choice is compared.
    Option options[] = {{"ENTRY_CLONE_USING_TEMPLATE_ENABLED", &dialog.includeTemplates, true},
                        {"ENTRY_CLONE_ACTIVE_PROFILE_ENABLED", &dialog.useClone, true},
                        {"ENTRY_CLONE_DESKTOP_SHORTCUT_ENABLED", &dialog.desktopShortcut, true}};
    CSettingsStore *store = m_app.getOptionStore();
    for (Option &option : options) {
        if (store)
            store->getBool(option.key, option.read);
        *option.box = option.read;
    }
    dialog.onInitDialog();
    if (runCloneDialog(dialog) != QDialog::Accepted)
        return;

    // Only options the user changed are written, and only then are the options marked as changed.
    // A cancelled dialog has already returned and stores nothing.
    for (const Option &option : options)
        if (*option.box != option.read && store) {
            store->setString(option.key, *option.box ? "True" : "False");
            m_app.setOptionsChanged(true);
        }
    // Selects the new profile if the user asked for it, otherwise the one that was current before.
    const std::string toSelect = dialog.useClone ? dialog.names.profileFile : remembered;
    m_app.cloneProfile(dialog.sourceIndex, dialog.names.profileFile, dialog.names.pagesFolder,
                       dialog.includeTemplates);
    if (dialog.desktopShortcut)
        DesktopShortcut::create(
            m_desktopFolder,
            std::string(kiv::shell::fileName(kiv::shell::toSlashes(dialog.names.pagesFolder))),
            m_app.resolvePath(dialog.names.pagesFolder, CQelProfileChangerApp::DataFolder));

    // The clone must exist before this scan, or its name couldn't be found below. If no name
    // matches, the first row is selected.
    m_app.scanProfiles();
    const std::vector<std::string> &files = m_app.getProfileFiles();
    m_selected = 0;
    for (std::size_t i = 0; i < files.size(); ++i)
        if (withoutExtension(files[i]) == withoutExtension(toSelect)) {
            m_selected = int(i);
            break;
        }
    updateList(false);
}

// Asks the rules first and deletes only after the user has agreed. A refusal shows its reason as
// an error and changes nothing.
void CProfileChangerDlg::onDelete() {
    updateList(true);
    const bool theme = m_app.isThemeMode();
    const std::vector<std::string> &files = m_app.getProfileFiles();
    // The raw row, which may be -1, is passed to the rules beside m_selected, where no selection
    // has already become 0.
    const int current = m_list->currentRow();
    std::string shown;
    // With no files m_selected is 0 and fails this check, so the name shown stays empty.
    if (m_selected >= 0 && std::size_t(m_selected) < files.size())
        shown = theme ? m_app.getProfileInfo(files[std::size_t(m_selected)]).title
                      : files[std::size_t(m_selected)];
    const DeleteDecision decision =
        ProfileDeleteRules::decide(m_list->count(), current, int(files.size()),
                                   m_app.isLockedProfile(m_selected), theme, shown);
    if (!decision.ask) {
        m_app.ui().messageBox(decision.message, IProfileChangerUi::Icon::Error);
        return;
    }
    if (!m_app.ui().messageBox(decision.message, IProfileChangerUi::Icon::Question,
                               IProfileChangerUi::Buttons::OkCancel))
        return;
    // The order matters: the new selection is worked out from the number of files left, so the
    // scan has to come between deletion and selection. The new active profile is set before the
    // list and the movie are filled again.
    m_app.deleteProfile(current);
    m_app.scanProfiles();
    m_selected =
        ProfileDeleteRules::selectionAfterDelete(current, int(m_app.getProfileFiles().size()));
    m_app.setActiveProfile(m_selected);
    updateList(false);
}

void CProfileChangerDlg::onFlashCall(const QString &request) {
    const std::optional<MovieCall> call = ThemeMovieCalls::parse(request.toStdString());
    // A request that can't be parsed is dropped, without an answer to the movie.
    if (!call)
        return;
    const MovieCallOutcome outcome = ThemeMovieCalls::dispatch(*call, m_app.getProfileFiles());
    // The answer is given before the action, since the action may open a message box or end the
    // dialog.
    if (m_movie)
        m_movie->setReturnValue(QString::fromStdString(outcome.answer));
    using Action = MovieCallOutcome::Action;
    switch (outcome.action) {
    case Action::None:
        break;
    case Action::Initialize:
        // Must be set before updateList(false), which sends the movie nothing while it is false.
        m_flashReady = true;
        updateList(false);
        break;
    case Action::Ok:
        // A negative index means the movie named no item; the present selection then stays.
        if (outcome.select >= 0) {
            m_selected = outcome.select;
            m_list->setCurrentRow(m_selected);
        }
        m_app.ui().messageBox("指定したテーマは終了後に反映されます。",
                              IProfileChangerUi::Icon::Information);
        // The base class is called directly: the dialog's own accept() would read m_selected back
        // from the hidden list.
        QDialog::accept();
        break;
    case Action::Cancel:
        reject();
        break;
    case Action::RemoveItem:
        m_selected = outcome.select;
        // onDelete() starts by reading the list's current row, so the movie's choice has to be put
        // there first.
        m_list->setCurrentRow(m_selected);
        onDelete();
        break;
    }
}

// Reads the list once more, so that m_selected matches the current row when the dialog closes.
void CProfileChangerDlg::accept() {
    updateList(true);
    QDialog::accept();
}

// The movie's widget is in no layout, so it has to be fitted to the dialog by hand at each change
// of size.
void CProfileChangerDlg::resizeEvent(QResizeEvent *event) {
    QDialog::resizeEvent(event);
    if (m_movie)
        m_movie->widget()->setGeometry(rect());
}
