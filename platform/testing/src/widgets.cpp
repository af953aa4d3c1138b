/*
 * Checks the layout of a window by comparing what its texts need with the geometry its controls
 * have. One check draws the window to an image, measures each visible control that has text and
 * compares the result with the control's size and its parent's rectangle; the image must then show
 * more than one colour. The other check works out where a one-line label's text lies and looks for
 * sibling controls stacked over it. Findings are reported as test failures without stopping the
 * walk, so one run can name several controls.
 */
#include "kivtest/widgets.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QToolButton>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace kiv::test {

namespace {

struct Need {
    QString text;
    QSize size; // the room the text needs, with the control's own chrome
};

// A button's text as drawn: "&" marks the mnemonic and is not shown, "&&" is one "&".
QString drawnText(QString text) {
    // U+E000, a private use character, holds the place of "&&" while the single marks are removed:
    // "Save && &Exit" becomes "Save & Exit".
    text.replace(QLatin1String("&&"), QString(QChar(0xE000)));
    text.remove(QLatin1Char('&'));
    text.replace(QChar(0xE000), QLatin1Char('&'));
    return text;
}

// The room a control's text needs; none for controls without text. A push
// button's size hint has a style minimum (80 pixels wide) that is no need of
// its text, and a check box's hint is taller than its text: both are
// measured from the text and the style's margins instead.
std::optional<Need> need(QWidget *widget) {
    // The order of the casts matters: check boxes, radio buttons and tool buttons are
    // QAbstractButtons too, so they must be handled before the general button case at the end.
    const QFontMetrics metrics = widget->fontMetrics();
    QStyle *style = widget->style();
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        if (label->text().isEmpty())
            return std::nullopt;
        // A wrapping label gets a needed width of 0, which passes the width comparison, so only
        // the height its text takes at the present width counts.
        const QSize size =
            label->wordWrap() ? QSize(0, label->heightForWidth(label->width())) : label->sizeHint();
        return Need{label->text(), size};
    }
    if (auto *box = qobject_cast<QGroupBox *>(widget)) {
        if (box->title().isEmpty())
            return std::nullopt;
        // The width comes from the box's own minimum, but the height covers just one line of the
        // title, not the contents.
        return Need{box->title(), QSize(box->minimumSizeHint().width(), metrics.height())};
    }
    if (qobject_cast<QCheckBox *>(widget) || qobject_cast<QRadioButton *>(widget)) {
        auto *button = static_cast<QAbstractButton *>(widget);
        if (button->text().isEmpty())
            return std::nullopt;
        const bool check = qobject_cast<QCheckBox *>(widget);
        const int indicator = style->pixelMetric(check ? QStyle::PM_IndicatorHeight
                                                       : QStyle::PM_ExclusiveIndicatorHeight,
                                                 nullptr, widget);
        // The taller of indicator and font line decides: an indicator of 13 pixels beside a line
        // of 16 needs 16.
        return Need{button->text(),
                    QSize(button->sizeHint().width(), std::max(indicator, metrics.height()))};
    }
    if (auto *tool = qobject_cast<QToolButton *>(widget)) {
        // A tool bar's button shows its icon alone where it has one.
        const bool iconOnly =
            tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull();
        if (tool->text().isEmpty() || iconOnly)
            return std::nullopt;
        return Need{tool->text(), tool->sizeHint()};
    }
    if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        if (button->text().isEmpty())
            return std::nullopt;
        // The frame counts on both sides, the margin once and in the width only: a text 40 wide
        // with a frame width of 2 and a margin of 4 needs 40 + 4 + 4 = 48.
        const int frame = 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, widget);
        const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, widget);
        const QString text = drawnText(button->text());
        QSize size(metrics.horizontalAdvance(text) + margin + frame, metrics.height() + frame);
        if (!button->icon().isNull())
            size.rwidth() += button->iconSize().width() + 4;
        // The size is measured without the mnemonic marks, but the text is kept as set, so a
        // failure message shows it with its "&".
        return Need{button->text(), size};
    }
    return std::nullopt;
}

std::string describe(QWidget *widget, const QString &text) {
    return std::string(widget->metaObject()->className()) + " \"" +
           widget->objectName().toStdString() + "\" \"" + text.toStdString() + "\"";
}

} // namespace

void expectNoClippedText(QWidget *window) {
    ASSERT_NE(window, nullptr);
    // What the person sees.
    const QImage picture = window->grab().toImage();
    // A fatal assertion returns from this function, so the pixel reads below have an image to work
    // on.
    ASSERT_FALSE(picture.isNull()) << window->metaObject()->className() << " draws nothing";
    const QString keep = qEnvironmentVariable("KIV_TEST_SCREENSHOTS");
    if (!keep.isEmpty()) {
        QString name = QString::fromLatin1(window->metaObject()->className());
        for (const QString &part : {window->windowTitle(), window->objectName()})
            if (!part.isEmpty())
                name += QLatin1Char('-') + part;
        // Characters that are special in paths, and blanks, become "_", so a title such as "A/B C"
        // gives "A_B_C" and cannot name a subfolder.
        name.replace(QRegularExpression(QStringLiteral("[/\\\\:*?\"<>| ]")), QStringLiteral("_"));
        QDir().mkpath(keep);
        picture.save(QDir(keep).filePath(name + QStringLiteral(".png")));
    }
    int texts = 0;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        // Visibility is asked relative to the window, so a window not yet shown can be checked,
        // while children hidden inside it are skipped.
        if (!widget->isVisibleTo(window))
            continue;
        const std::optional<Need> wanted = need(widget);
        if (!wanted)
            continue;
        ++texts;
        const QSize size = widget->size();
        EXPECT_LE(wanted->size.width(), size.width())
            << describe(widget, wanted->text) << " is cut on the right";
        EXPECT_LE(wanted->size.height(), size.height())
            << describe(widget, wanted->text) << " is cut at the bottom";
        if (QWidget *parent = widget->parentWidget()) {
            // A widget's geometry is in its parent's coordinates, as is the parent's rect(). In a
            // parent 200 wide, a control at x 150 with width 60 ends at 209, past the last column
            // 199, and fails.
            EXPECT_TRUE(parent->rect().contains(widget->geometry()))
                << describe(widget, wanted->text) << " at " << widget->x() << "," << widget->y()
                << " " << widget->width() << "x" << widget->height()
                << " reaches outside its parent of " << parent->width() << "x" << parent->height();
        }
    }
    // A window that shows text cannot be a picture of one colour.
    if (texts > 0) {
        bool drawn = false;
        // The corner pixel is the reference; the first pixel that differs from it ends both loops.
        const QRgb first = picture.pixel(0, 0);
        for (int y = 0; y < picture.height() && !drawn; ++y)
            for (int x = 0; x < picture.width() && !drawn; ++x)
                drawn = picture.pixel(x, y) != first;
        EXPECT_TRUE(drawn) << window->metaObject()->className() << " shows text but draws none";
    }
}

void expectNoTextUnderControls(QWidget *window) {
    ASSERT_NE(window, nullptr);
    for (QLabel *label : window->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(window) || label->wordWrap() || label->text().isEmpty())
            continue;
        QWidget *parent = label->parentWidget();
        if (!parent)
            continue;
        // A label wider than its text covers more than it draws, and a narrower one cuts the text
        // at its edge, so the smaller width counts.
        const int width = std::min(label->sizeHint().width(), label->width());
        QRect text = label->geometry();
        if (label->alignment() & Qt::AlignRight)
            text.setLeft(text.right() + 1 - width);
        else
            text.setWidth(width);
        const QObjectList &siblings = parent->children();
        // Qt keeps children in stacking order, later ones on top, so the search starts just after
        // the label. Siblings share one coordinate system, which lets their geometries be compared
        // directly.
        for (qsizetype i = siblings.indexOf(label) + 1; i < siblings.size(); ++i) {
            auto *above = qobject_cast<QWidget *>(siblings[i]);
            if (!above || !above->isVisibleTo(window) || qobject_cast<QLabel *>(above) ||
                qobject_cast<QGroupBox *>(above) || !above->geometry().intersects(text))
                continue;
            ADD_FAILURE() << describe(label, label->text()) << " lies under the "
                          << above->metaObject()->className() << " \""
                          << above->objectName().toStdString() << "\"";
        }
    }
}

} // namespace kiv::test
