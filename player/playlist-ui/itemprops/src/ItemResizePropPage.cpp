/*
 * Shows the rectangles of a linked movie's resize in a preview and edits them through a mode list,
 * two percent fields, a zoom list and a draggable handle. The page is at once the widget and the
 * model: the controls and the preview's mouse events call model methods on it, and the preview
 * then repaints from the model's fields. During a drag the pointer and Shift state stay in the
 * preview, and the model takes the final position at the release. OnInitDialog() creates the
 * controls, so it has to run before updateControls() or a preview repaint is asked for.
 */
#include "itemprops/ItemPropPages.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

namespace {

// A COLORREF keeps red in its low byte, the reverse of Qt's own packed colour, so the channels are
// taken out one by one instead of passing the number on.
QColor colorOf(playlistui::COLORREF color) {
    return QColor(playlistui::GetRValue(color), playlistui::GetGValue(color),
                  playlistui::GetBValue(color));
}

using Rect = CItemResizeModel::Rect;
using Point = CItemResizeModel::Point;

// From (left, top) along the edges to (right - 1, bottom - 1) and back.
void outline(QPainter &painter, const Rect &r, const QColor &color) {
    // A pen of width 0 is cosmetic: it stays one pixel wide under any painter transform.
    painter.setPen(QPen(color, 0));
    // The right and bottom of a Rect lie just outside it. A rectangle from 0 to 240 has its right
    // edge drawn at column 239; at 240 the preview's own frame would fall outside the widget.
    const QPoint points[] = {{r.left, r.top},
                             {r.right - 1, r.top},
                             {r.right - 1, r.bottom - 1},
                             {r.left, r.bottom - 1},
                             {r.left, r.top}};
    painter.drawPolyline(points, 5);
}

void handleSquare(QPainter &painter, Point p, const QColor &fill, const QColor &line) {
    const Rect r = CItemResizeModel::handleSquare(p);
    painter.fillRect(QRect(r.left, r.top, r.width(), r.height()), fill);
    outline(painter, r, line);
}

} // namespace

CItemResizePreview::CItemResizePreview(CItemResizePropPage &page, QWidget *parent)
    : QWidget(parent), m_page(page) {
    setObjectName("1074");
    setFocusPolicy(Qt::ClickFocus);
    // Without tracking, Qt sends move events only while a button is held, and the cursor could not
    // change as the pointer passes over the handle.
    setMouseTracking(true);
    setMinimumSize(240, 180);
}

void CItemResizePreview::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The model's preview rectangle equals the widget's area in widget coordinates, so mouse
    // positions go to the model, and its rectangles to the painter, without conversion.
    m_page.setPreviewRect({0, 0, width(), height()});
}

void CItemResizePreview::paintEvent(QPaintEvent *) {
    // The page converts to its model base. The const reference keeps painting from changing the
    // model.
    const CItemResizeModel &model = m_page;
    QPainter painter(this);
    const Rect &preview = model.previewRect;
    painter.setClipRect(QRect(preview.left, preview.top, preview.width(), preview.height()));
    // Later steps paint over earlier ones, so the filled background has to come first and the
    // handle last.
    if (model.drawFlags & CItemResizeModel::DrawBackground) {
        painter.fillRect(QRect(preview.left, preview.top, preview.width(), preview.height()),
                         colorOf(model.backgroundColor));
        outline(painter, preview, Qt::black);
    }
    if (model.drawFlags & CItemResizeModel::DrawScreen)
        outline(painter, model.screenRect, colorOf(model.screenLineColor));
    if (model.drawFlags & CItemResizeModel::DrawMovie)
        outline(painter, model.movieRect, colorOf(model.movieLineColor));
    if (model.drawFlags & CItemResizeModel::DrawResized)
        outline(painter, model.resizedRect, colorOf(model.resizedLineColor));
    if (model.drawFlags & CItemResizeModel::DrawHandle) {
        const QColor fill = colorOf(model.handleFillColor);
        const QColor line = colorOf(model.handleLineColor);
        if (model.isDragging()) {
            Rect rect;
            Point handle;
            // The model's stored rectangles are not touched while dragging: the rectangle for the
            // current pointer is worked out anew at each paint into these two locals.
            model.dragRect({m_pointer.x(), m_pointer.y()}, m_shift, rect, handle);
            // The rectangle's one-pixel border, inverted.
            painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            // XOR with white flips the colour bits of what is already painted: black turns white,
            // and red 0xFF0000 turns cyan 0x00FFFF.
            outline(painter, rect, Qt::white);
            // The normal mode must be back before the handle and the centre cross are drawn, or
            // they would be inverted as well.
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            handleSquare(painter, handle, fill, line);
        } else {
            handleSquare(painter, model.handlePoint, fill, line);
        }
        // The cross reaches 3 pixels each way: a centre at y = 90 gives a line from 87 to 93,
        // seven pixels long.
        const Point c = model.previewCentre();
        painter.setPen(QPen(line, 0));
        painter.drawLine(c.x, c.y - 3, c.x, c.y + 3);
        painter.drawLine(c.x - 3, c.y, c.x + 3, c.y);
    }
}

void CItemResizePreview::mousePressEvent(QMouseEvent *event) {
    const QPoint p = event->position().toPoint();
    // The button is tested first, so another button does not reach beginDrag().
    if (event->button() == Qt::LeftButton && m_page.beginDrag({p.x(), p.y()})) {
        // The press grabs the mouse for this widget until the release; the
        // focus comes here so that its loss ends the drag.
        setFocus(Qt::MouseFocusReason);
        // Set before the repaint, since paintEvent() already takes the drag path and would
        // otherwise use the position left from an earlier move.
        m_pointer = p;
        m_shift = event->modifiers() & Qt::ShiftModifier;
        update();
    }
    QWidget::mousePressEvent(event);
}

void CItemResizePreview::mouseMoveEvent(QMouseEvent *event) {
    const QPoint p = event->position().toPoint();
    // The drag is tested first, so the cursor keeps its shape even when the pointer leaves the
    // handle's square.
    if (m_page.isDragging()) {
        m_pointer = p;
        m_shift = event->modifiers() & Qt::ShiftModifier;
        update();
    } else if (m_page.canGrab({p.x(), p.y()})) {
        setCursor(Qt::SizeFDiagCursor);
    } else {
        unsetCursor();
    }
    QWidget::mouseMoveEvent(event);
}

void CItemResizePreview::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && m_page.isDragging()) {
        const QPoint p = event->position().toPoint();
        // If endDrag() throws, the controls are not refreshed and the sheet is not marked as
        // modified, but the repaint after this block still runs.
        m_page.guarded("OnLButtonUp()", [&] {
            m_page.endDrag({p.x(), p.y()}, event->modifiers() & Qt::ShiftModifier);
            m_page.updateControls();
            m_page.SetModified();
        });
        update();
    }
    QWidget::mouseReleaseEvent(event);
}

void CItemResizePreview::focusOutEvent(QFocusEvent *event) {
    QWidget::focusOutEvent(event);
    // Losing the focus drops the drag without SetModified(), so an abandoned drag does not enable
    // the Apply button.
    if (m_page.isDragging()) {
        m_page.cancelDrag();
        update();
    }
}

CItemResizePropPage::CItemResizePropPage(CPlayListShellInterface &shell)
    : CPropertyPage(164, QStringLiteral("リサイズ")), CItemResizeModel(shell) {}

void CItemResizePropPage::OnInitDialog() {
    auto *grid = new QGridLayout(this);
    auto *note =
        new QLabel(QStringLiteral("リンクムービー素材のリサイズ割合を指定します。リンクムービー"
                                  "の実サイズおよびスクリーンサイズからの比率で指定できます。"),
                   this);
    note->setWordWrap(true);
    grid->addWidget(note, 0, 0, 1, 6);
    grid->addWidget(new QLabel(QStringLiteral("サイズ指定"), this), 1, 0);
    // The item's index is the resize mode itself: updateControls() selects resizeMode as an index
    // and the handler passes the index to selectMode(). Reordering the texts would change their
    // meaning.
    m_mode = new QComboBox(this);
    m_mode->setObjectName("1031");
    m_mode->addItems({QStringLiteral("指定しない"), QStringLiteral("実サイズからの比率指定"),
                      QStringLiteral("スクリーンから比率指定(スクリーン内に収める)"),
                      QStringLiteral("スクリーンから比率指定(スクリーン全て埋める)")});
    grid->addWidget(m_mode, 1, 1, 1, 5);
    // Names a control by its number, which is how updateControls() finds it again.
    auto named = [this](QWidget *widget, int id) {
        widget->setObjectName(QString::number(id));
        return widget;
    };
    m_width = new QLineEdit(this);
    m_height = new QLineEdit(this);
    for (QLineEdit *edit : {m_width, m_height}) {
        // No range is set, so negative numbers can be typed too. The edit is the validator's
        // parent and deletes it.
        edit->setValidator(new QIntValidator(edit));
        edit->setAlignment(Qt::AlignRight);
    }
    grid->addWidget(named(new QLabel(QStringLiteral("幅"), this), 1069), 2, 0);
    grid->addWidget(named(m_width, 1067), 2, 1);
    grid->addWidget(named(new QLabel(QStringLiteral("%"), this), 1071), 2, 2);
    grid->addWidget(named(new QLabel(QStringLiteral("高さ"), this), 1070), 2, 3);
    grid->addWidget(named(m_height, 1068), 2, 4);
    grid->addWidget(named(new QLabel(QStringLiteral("%"), this), 1072), 2, 5);
    m_preview = new CItemResizePreview(*this, this);
    grid->addWidget(m_preview, 3, 0, 1, 6);
    grid->setRowStretch(3, 1);
    grid->addWidget(new QLabel(QStringLiteral("倍率"), this), 4, 0);
    m_zoom = new QComboBox(this);
    m_zoom->setObjectName("1075");
    // Items follow the order of kZoomTable, so the list index can serve as zoomIndex.
    for (int zoom : kZoomTable)
        m_zoom->addItem(QString::number(zoom) + "%");
    grid->addWidget(m_zoom, 4, 1, 1, 2);

    // The values are loaded and shown before any signal is connected, so filling the controls does
    // not count as a change by the user.
    load();
    // Gives the model a rectangle to start from; later sizes arrive through the preview's
    // resizeEvent().
    setPreviewRect({0, 0, m_preview->width(), m_preview->height()});
    updateControls();

    QObject::connect(m_mode, &QComboBox::currentIndexChanged, this, [this](int index) {
        // updateControls() changes the index from code, which emits this signal too. Without the
        // flag the handler would select the mode again and mark the page as modified.
        if (m_updating)
            return;
        guarded("OnSelchangeMode()", [&] {
            selectMode(index);
            updateControls();
            m_preview->update();
            SetModified();
        });
    });
    QObject::connect(m_zoom, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_updating)
            return;
        // Zoom only alters the view, so SetModified() is not called here.
        selectZoom(index);
        m_preview->update();
    });
    // textEdited is emitted for typing but not for setText(), so these two handlers need no
    // m_updating test. A text that is no number, such as an empty one, is passed on as 0.
    QObject::connect(m_width, &QLineEdit::textEdited, this, [this](const QString &text) {
        setWidthPercent(text.toInt());
        m_preview->update();
        SetModified();
    });
    QObject::connect(m_height, &QLineEdit::textEdited, this, [this](const QString &text) {
        setHeightPercent(text.toInt());
        m_preview->update();
        SetModified();
    });
}

void CItemResizePropPage::updateControls() {
    m_updating = true;
    m_mode->setCurrentIndex(resizeMode);
    m_zoom->setCurrentIndex(zoomIndex);
    m_width->setText(QString::number(resizeWidthPercent));
    m_height->setText(QString::number(resizeHeightPercent));
    const bool visible = sizeControlsVisible();
    // Both captions, both edits and both percent signs are shown or hidden together.
    for (int id : {1069, 1067, 1071, 1070, 1068, 1072})
        if (QWidget *widget = findChild<QWidget *>(QString::number(id)))
            widget->setVisible(visible);
    m_updating = false;
}

bool CItemResizePropPage::OnSetActive() {
    notifyActivated();
    return true;
}

bool CItemResizePropPage::OnApply() {
    // A refusal comes as an exception: the sheet's guarded() catches it, and the sheet then treats
    // the page as not applied.
    apply();
    return true;
}
