/*
 * Lays out the general page for the selected items and ties its controls to the CItemCommonModel
 * it inherits. OnInitDialog builds the controls, loads the model, copies its texts into the edits,
 * hides what the list type has no field for and connects the signals last. From then on typing
 * goes into the model's setters and marks the page as modified, and OnApply lets the model write
 * the rows. A button copies the target text of the first row to the clipboard.
 */
#include "itemprops/ItemPropPages.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

QLabel *label(QWidget *parent, const QString &text, int id = -1) {
    auto *widget = new QLabel(text, parent);
    // Labels made without an id get no object name, so they cannot be looked up by number.
    if (id != -1)
        widget->setObjectName(QString::number(id));
    return widget;
}

QLineEdit *edit(QWidget *parent, int id, bool numeric) {
    auto *widget = new QLineEdit(parent);
    widget->setObjectName(QString::number(id));
    // This sets the alignment alone and no validator; the model reads the number from the start of
    // whatever text it is given.
    if (numeric)
        widget->setAlignment(Qt::AlignRight);
    return widget;
}

} // namespace

CItemCommonPropPage::CItemCommonPropPage(CPlayListShellInterface &shell)
    : CPropertyPage(106, QStringLiteral("全般")), CItemCommonModel(shell) {}

void CItemCommonPropPage::OnInitDialog() {
    auto *grid = new QGridLayout(this);
    m_title = edit(this, 1059, false);
    grid->addWidget(m_title, 0, 0, 1, 4);
    grid->addWidget(label(this, QStringLiteral("種類")), 1, 0);
    QLineEdit *type = edit(this, 1057, false);
    type->setReadOnly(true);
    type->setFrame(false);
    grid->addWidget(type, 1, 1, 1, 3);

    QLineEdit *movieWidth = edit(this, 1058, true);
    QLineEdit *movieHeight = edit(this, 1067, true);
    // The movie size is for display: these two edits are read-only and have no signal connected,
    // so nothing flows from them into the model.
    movieWidth->setReadOnly(true);
    movieHeight->setReadOnly(true);
    // Caption, edit and unit are kept together so that the whole row can be hidden when the list
    // type has no such field. The position in the group is also the grid column: caption 0, edit
    // 1, unit 2.
    const std::vector<QWidget *> movieWidthGroup = {label(this, QStringLiteral("ムービー幅"), 1077),
                                                    movieWidth,
                                                    label(this, QStringLiteral("pixel"), 1079)};
    const std::vector<QWidget *> movieHeightGroup = {
        label(this, QStringLiteral("ムービー高さ"), 1078), movieHeight,
        label(this, QStringLiteral("pixel"), 1080)};
    for (int i = 0; i < 3; ++i) {
        grid->addWidget(movieWidthGroup[std::size_t(i)], 2, i);
        grid->addWidget(movieHeightGroup[std::size_t(i)], 3, i);
    }

    m_resizeWidth = edit(this, 1060, true);
    m_resizeHeight = edit(this, 1061, true);
    QLabel *resizeHeading = label(this, QStringLiteral("リサイズ指定"), 1076);
    QLabel *resizeNote =
        label(this, QStringLiteral("要素の幅高さは値0%でムービーのオリジナルサイズ扱い"), 1066);
    resizeNote->setWordWrap(true);
    const std::vector<QWidget *> resizeWidthGroup = {label(this, QStringLiteral("幅"), 1062),
                                                     m_resizeWidth,
                                                     label(this, QStringLiteral("%"), 1064)};
    const std::vector<QWidget *> resizeHeightGroup = {label(this, QStringLiteral("高さ"), 1063),
                                                      m_resizeHeight,
                                                      label(this, QStringLiteral("%"), 1065)};
    grid->addWidget(resizeHeading, 4, 0, 1, 4);
    for (int i = 0; i < 3; ++i) {
        grid->addWidget(resizeWidthGroup[std::size_t(i)], 5, i);
        grid->addWidget(resizeHeightGroup[std::size_t(i)], 6, i);
    }
    grid->addWidget(resizeNote, 7, 0, 1, 4);

    auto *target = new QPushButton(QStringLiteral("ターゲット情報を取得(&T)"), this);
    target->setObjectName("1029");
    grid->addWidget(target, 8, 0, 1, 2);
    QLabel *targetNote =
        label(this, QStringLiteral("MOML命令用ターゲット文字列をクリップボード二コピーします。"));
    targetNote->setWordWrap(true);
    grid->addWidget(targetNote, 9, 0, 1, 4);
    // The empty row 10 takes the spare height, which keeps the controls together at the top when
    // the page is taller than they need.
    grid->setRowStretch(10, 1);

    if (isReadOnly()) {
        // Read-only rather than disabled, so that the texts can still be selected and copied.
        m_title->setReadOnly(true);
        m_resizeWidth->setReadOnly(true);
        m_resizeHeight->setReadOnly(true);
    }
    // The controls stand before the rows are read: a row that cannot be
    // read leaves the page empty, not without its controls.
    load();
    // The pairs point at the model's own strings, so this has to follow load; before it they would
    // show the texts from before the rows were read.
    for (auto [control, text] : {std::pair{m_title, &titleText},
                                 {type, &typeText},
                                 {movieWidth, &movieWidthText},
                                 {movieHeight, &movieHeightText},
                                 {m_resizeWidth, &resizeWidthText},
                                 {m_resizeHeight, &resizeHeightText}})
        control->setText(QString::fromStdString(*text));

    target->setEnabled(targetEnabled());
    m_title->setEnabled(titleEnabled());
    // A hidden widget gives up its space in the grid, so no gap is left where a group was.
    auto hide = [](const std::vector<QWidget *> &group) {
        for (QWidget *widget : group)
            widget->hide();
    };
    if (!hasMovieWidth())
        hide(movieWidthGroup);
    if (!hasMovieHeight())
        hide(movieHeightGroup);
    if (!hasResizeWidth()) {
        hide(resizeWidthGroup);
        // The heading and the note go with the width group.
        resizeNote->hide();
        resizeHeading->hide();
    }
    if (!hasResizeHeight())
        hide(resizeHeightGroup);

    // textEdited fires for typing but not for setText, so text set by the program never marks the
    // page as modified. The setter runs before SetModified, so the model already holds the new
    // text when the page is reported as changed.
    QObject::connect(m_title, &QLineEdit::textEdited, this, [this](const QString &text) {
        setTitle(text.toStdString());
        SetModified();
    });
    QObject::connect(m_resizeWidth, &QLineEdit::textEdited, this, [this](const QString &text) {
        setResizeWidth(text.toStdString());
        SetModified();
    });
    QObject::connect(m_resizeHeight, &QLineEdit::textEdited, this, [this](const QString &text) {
        setResizeHeight(text.toStdString());
        SetModified();
    });
    // Reading the row can raise a COM error, and an exception must not leave a Qt slot, hence the
    // guard around the copy.
    QObject::connect(target, &QPushButton::clicked, this,
                     [this] { guarded("OnTarget()", [this] { copyTarget(); }); });
}

bool CItemCommonPropPage::OnSetActive() {
    // The listener keeps the name of the page shown last, which runItemProperties returns to its
    // caller.
    notifyActivated();
    return true;
}

bool CItemCommonPropPage::OnApply() {
    // An error from a row is not caught here and goes on to the caller, so true is returned just
    // when the model's apply ran to its end.
    apply();
    return true;
}

void CItemCommonPropPage::copyTarget() {
    const std::optional<std::string> text = targetText();
    // With no row selected there is no target, and the clipboard keeps what it had.
    if (!text)
        return;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(QString::fromStdString(*text));
}
