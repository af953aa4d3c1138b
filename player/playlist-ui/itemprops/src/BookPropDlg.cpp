/*
 * Shows the properties of one book in a dialog and passes the operator's edits to a
 * CBookPropModel. The caller sets the book before the dialog is shown; the first showEvent fills
 * the edits from the model, typing goes back through onEdit, and OK or Apply has the model write
 * to the book. Loading and saving run under guarded, which turns COM and standard exceptions into
 * log lines. The enabled state of the Apply button doubles as the record of unsaved edits, so
 * accept has no other flag to ask.
 */
#include "itemprops/BookPropDlg.h"

#include "playlistops/PlayListShellInterface.h"

#include "kivcom/comptr.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

namespace {

// A read-only edit shows on the dialog's face, as the platform's read-only
// edit controls do, so that it does not look as if it took typing.
void makeReadOnly(QLineEdit *edit) {
    edit->setReadOnly(true);
    QPalette palette = edit->palette();
    // setColor without a colour group sets the active, inactive and disabled groups alike, so the
    // edit keeps the dialog's colour when the window loses the focus.
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    edit->setPalette(palette);
}

} // namespace

CBookPropDlg::CBookPropDlg(CPlayListShellInterface &shell,
                           CBookPropModel::ActivePlayListSetter setter, QWidget *parent)
    : QDialog(parent), m_shell(shell), m_model(shell, std::move(setter)) {
    setObjectName("146");
    setWindowTitle(QStringLiteral("項目のプロパティ"));
    auto *grid = new QGridLayout(this);
    auto edit = [this](int id) {
        auto *widget = new QLineEdit(this);
        widget->setObjectName(QString::number(id));
        return widget;
    };
    m_title = edit(1059);
    m_type = edit(1057);
    m_organizer = edit(1060);
    m_organizerUrl = edit(1062);
    m_path = edit(1056);
    m_itemCount = edit(1058);
    for (QLineEdit *readOnly : {m_type, m_path, m_itemCount})
        makeReadOnly(readOnly);
    // Counts up as rows are filled: the four labelled edits take rows 0 to 3, the line row 4, the
    // path row 5, and the buttons end up in row 6.
    int row = 0;
    for (auto [text, widget] : {std::pair{"項目名", m_title},
                                {"種類", m_type},
                                {"編成者名", m_organizer},
                                {"編成者URL", m_organizerUrl}}) {
        grid->addWidget(new QLabel(QString::fromUtf8(text), this), row, 0);
        grid->addWidget(widget, row++, 1);
    }
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    grid->addWidget(line, row++, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("ファイルのパス:"), this), row, 0);
    grid->addWidget(m_path, row++, 1);
    // The item count is kept hidden, with its label.
    m_itemCount->hide();

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto button = [this, buttons](const QString &text, int id) {
        auto *widget = new QPushButton(text, this);
        widget->setObjectName(QString::number(id));
        buttons->addWidget(widget);
        return widget;
    };
    QPushButton *ok = button(QStringLiteral("OK"), 1);
    QPushButton *cancel = button(QStringLiteral("ｷｬﾝｾﾙ"), 2);
    m_apply = button(QStringLiteral("適用(&A)"), 1029);
    ok->setDefault(true);
    // Nothing is edited yet. onEdit enables the button once the model reports a change.
    m_apply->setEnabled(false);
    grid->addLayout(buttons, row, 0, 1, 2);

    connect(ok, &QPushButton::clicked, this, &CBookPropDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CBookPropDlg::reject);
    connect(m_apply, &QPushButton::clicked, this, [this] { OnApply(); });
    connect(m_title, &QLineEdit::textChanged, this, [this] { onEdit(CBookPropModel::TitleEdit); });
    connect(m_organizer, &QLineEdit::textChanged, this,
            [this] { onEdit(CBookPropModel::OrganizerEdit); });
    connect(m_organizerUrl, &QLineEdit::textChanged, this,
            [this] { onEdit(CBookPropModel::OrganizerUrlEdit); });
}

CBookPropDlg::~CBookPropDlg() = default;

void CBookPropDlg::setBook(IPlayListLibrary *library, IPlayListBook *book,
                           IPlayListChapter *attribute) {
    // The model stores its references before it reads, so after a logged failure the dialog still
    // opens, with the texts read up to then.
    guarded("setBook()", [&] { m_model.setBook(library, book, attribute); });
}

void CBookPropDlg::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // A dialog can be shown more than once; filling it again would overwrite what has been typed.
    if (!m_initialized) {
        m_initialized = true;
        OnInitDialog();
    }
}

void CBookPropDlg::OnInitDialog() {
    const bool wasBlocked = blockSignals(true);
    for (auto [edit, text] : {std::pair{m_type, &m_model.m_strType},
                              {m_path, &m_model.m_strPath},
                              {m_title, &m_model.m_strTitle},
                              {m_organizer, &m_model.m_strOrganizer},
                              {m_organizerUrl, &m_model.m_strOrganizerUrl}}) {
        // textChanged also fires for setText, and onEdit passes all three editable texts to the
        // model at once. Unblocked, filling the title would store the still empty organizer edits
        // in the model and wipe texts not yet shown.
        const QSignalBlocker blocker(edit);
        edit->setText(QString::fromStdString(*text));
    }
    {
        const QSignalBlocker blocker(m_itemCount);
        m_itemCount->setText(QString::number(m_model.m_nItemCount));
    }
    blockSignals(wasBlocked);
    if (m_model.isReadOnly()) {
        for (QLineEdit *readOnly : {m_title, m_organizer, m_organizerUrl})
            makeReadOnly(readOnly);
    }
}

void CBookPropDlg::onEdit(CBookPropModel::Edit which) {
    // The model takes all three texts but compares only the one named. It trims the title, so a
    // blank typed after "News" is no change and does not enable Apply.
    if (m_model.edit(which, m_title->text().toStdString(), m_organizer->text().toStdString(),
                     m_organizerUrl->text().toStdString()))
        m_apply->setEnabled(true);
}

void CBookPropDlg::OnApply() {
    guarded("OnApply()", [this] { m_model.apply(); });
    // Disabled again so that a following OK does not write the same texts a second time.
    m_apply->setEnabled(false);
}

void CBookPropDlg::accept() {
    // Saving has to come before QDialog::accept, which ends in done, where the model lets go of
    // the book.
    if (m_apply->isEnabled())
        OnApply();
    QDialog::accept();
}

void CBookPropDlg::done(int result) {
    QDialog::done(result);
    m_model.release();
}

bool CBookPropDlg::guarded(const char *where, const std::function<void()> &work) {
    try {
        work();
        return true;
    } catch (const kiv::com::ComError &error) {
        // ComError has its own handler so that its HRESULT and description reach the log as well
        // as its message.
        m_shell.writeLog(4, std::string("CBookPropDlg::") + where + ": " + error.what() + " " +
                                kiv::com::formatHresult(error.hr()) + " " + error.description());
    } catch (const std::exception &error) {
        m_shell.writeLog(4, std::string("CBookPropDlg::") + where + ": " + error.what());
    }
    return false;
}
