// The face the dialogs are drawn in, and dialog units. Every dialog of the
// suite names "ＭＳ Ｐゴシック" at 9 points; a Linux machine has no face of
// that name, and the face fontconfig picks instead has no Japanese glyphs, so
// the names the dialogs use are mapped to the IPA Gothic faces (Debian's
// fonts-ipafont-gothic), which have the same metrics.
#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QRadioButton>
#include <QRect>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace kiv::ui {

// The face and size of every dialog.
inline constexpr const char *DialogFontFamily = "ＭＳ Ｐゴシック";
inline constexpr int DialogFontPointSize = 9;

// Maps the Windows Japanese family names to the installed faces that stand in
// for them: proportional names to IPA P Gothic, fixed-pitch ones to IPA Gothic.
inline void substituteWindowsFonts() {
    const QStringList proportional{"IPAPGothic", "IPA Pゴシック"};
    const QStringList fixed{"IPAGothic", "IPAゴシック"};
    for (const char *family :
         {"ＭＳ Ｐゴシック", "MS PGothic", "MS UI Gothic", "MS Shell Dlg", "MS Shell Dlg 2"})
        QFont::insertSubstitutions(QString::fromUtf8(family), proportional);
    for (const char *family : {"ＭＳ ゴシック", "MS Gothic"})
        QFont::insertSubstitutions(QString::fromUtf8(family), fixed);
}

inline QFont dialogFont() {
    QFont font(QString::fromUtf8(DialogFontFamily));
    font.setPointSize(DialogFontPointSize);
    return font;
}

// Called once the QApplication exists, before any window is made: windows
// that name no face of their own get the dialogs' face.
inline void useDialogFont() {
    substituteWindowsFonts();
    QGuiApplication::setFont(dialogFont());
}

// Dialog units of a font, converted as Windows does: a horizontal unit is a
// quarter of the font's average character width (of the 52 Latin letters,
// rounded), a vertical unit an eighth of its height; each edge of a rectangle
// is converted with rounding, so that adjacent controls stay adjacent.
class DialogUnits {
  public:
    explicit DialogUnits(const QFont &font) {
        const QFontMetrics metrics(font);
        const int letters = metrics.horizontalAdvance(
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        m_baseX = (letters / 26 + 1) / 2;
        m_baseY = metrics.ascent() + metrics.descent();
    }

    int x(int units) const { return mulDiv(units, m_baseX, 4); }
    int y(int units) const { return mulDiv(units, m_baseY, 8); }
    QRect rect(int left, int top, int width, int height) const {
        const int l = x(left), t = y(top);
        return QRect(l, t, x(left + width) - l, y(top + height) - t);
    }
    QSize size(int width, int height) const { return QSize(x(width), y(height)); }

    int baseX() const { return m_baseX; }
    int baseY() const { return m_baseY; }

  private:
    static int mulDiv(int value, int numerator, int denominator) {
        const long long product = static_cast<long long>(value) * numerator;
        return static_cast<int>((product + (product >= 0 ? denominator : -denominator) / 2) /
                                denominator);
    }
    int m_baseX = 0;
    int m_baseY = 0;
};

// Puts a control of a dialog template at its rectangle. A static text, check
// box or radio box whose text needs more room there than the rectangle gives
// in the face drawn here (Windows clips it) is widened, away from the side its
// text is aligned to and no further than its parent's edge, so that the whole
// text shows. Set the control's text and alignment first.
inline void placeControl(QWidget *control, QRect rect) {
    int needed = 0;
    bool growsLeft = false;
    if (auto *label = qobject_cast<QLabel *>(control)) {
        if (!label->wordWrap())
            needed = label->sizeHint().width();
        growsLeft = label->alignment() & Qt::AlignRight;
    } else if (qobject_cast<QCheckBox *>(control) || qobject_cast<QRadioButton *>(control)) {
        needed = control->sizeHint().width();
    }
    if (needed > rect.width()) {
        const QWidget *parent = control->parentWidget();
        if (growsLeft)
            rect.setLeft(std::max(0, rect.right() + 1 - needed));
        else
            rect.setWidth(parent ? std::min(needed, parent->width() - rect.left()) : needed);
    }
    control->setGeometry(rect);
}

} // namespace kiv::ui
