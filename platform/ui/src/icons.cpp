/*
 * Paints icons at run time from shapes given in units of a 16 by 16 grid, with y growing
 * downwards. A program icon is a coloured tile with a glyph chosen by lookOf, while a command icon
 * is a bare picture from drawCommand. Both reach drawn() as a function that is run once for each
 * pixel size. Since QPixmap is used, the application object must exist before an icon is asked
 * for.
 */
#include "kivui/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace kiv::ui {

namespace {

using Drawing = std::function<void(QPainter &)>;

// Every picture is drawn on a 16 by 16 grid and scaled to each size, so that
// the small and the large forms are the same picture.
QIcon drawn(const Drawing &draw, std::initializer_list<int> sizes) {
    QIcon icon;
    for (int size : sizes) {
        QPixmap pixmap(size, size);
        // A new pixmap has undefined content, so it is cleared before anything is drawn.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // At 48 pixels the factor is 3, so a pen of width 1 becomes 3 pixels wide.
        painter.scale(size / 16.0, size / 16.0);
        draw(painter);
        // Painting must have ended before the pixmap is handed to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

const QColor Ink(0x30, 0x30, 0x30);
const QColor Blue(0x2a, 0x6f, 0xc9);
const QColor Green(0x2e, 0x9a, 0x3c);
const QColor Red(0xc8, 0x32, 0x2c);
const QColor Yellow(0xe8, 0xb3, 0x3a);

// Round caps also make drawPoint leave a round dot as wide as the pen, which the Cueforge glyph
// uses.
QPen pen(const QColor &colour, double width = 1.0) {
    QPen p(colour, width);
    p.setCapStyle(Qt::RoundCap);
    p.setJoinStyle(Qt::RoundJoin);
    return p;
}

// Closes the outline back to the first point, so callers list each corner once and a pen strokes
// the last edge too.
QPainterPath polygon(std::initializer_list<QPointF> points) {
    QPainterPath path;
    path.addPolygon(QPolygonF(points));
    path.closeSubpath();
    return path;
}

// Three rows of a list, for the row commands.
void rows(QPainter &p) {
    // Leaves the ink pen set, so callers choose the pen for their mark after this call.
    p.setPen(pen(Ink));
    for (double y : {3.5, 7.5, 11.5})
        p.drawLine(QPointF(1.5, y), QPointF(9.5, y));
}

// The shape points up around the origin and is turned clockwise by the angle in degrees. At 90 the
// tip (0, -7) moves to (7, 0), which is (15, 8) on the grid, so the arrow points right. The
// translation has to come before the rotation, or the arrow would swing around the grid's corner
// instead of its own centre.
void arrow(QPainter &p, double angle) {
    p.save();
    p.translate(8, 8);
    p.rotate(angle);
    p.fillPath(polygon({{0, -7}, {6, 0}, {2.5, 0}, {2.5, 7}, {-2.5, 7}, {-2.5, 0}, {-6, 0}}), Blue);
    p.restore();
}

// Pens and brushes are left changed, which does no harm because each size gets a new painter. A
// value outside the enum draws nothing and gives a transparent picture.
void drawCommand(QPainter &p, CommandIcon command) {
    switch (command) {
    case CommandIcon::NewDocument:
        p.setPen(pen(Ink));
        p.setBrush(Qt::white);
        p.drawPath(polygon({{2.5, 0.5}, {10, 0.5}, {13.5, 4}, {13.5, 15.5}, {2.5, 15.5}}));
        // The fold of the cut corner; a polyline is stroked but not filled, so the white brush
        // does not matter here.
        p.drawPolyline(QPolygonF({{10, 0.5}, {10, 4}, {13.5, 4}}));
        break;
    case CommandIcon::OpenDocument:
        p.setPen(pen(Yellow.darker(150)));
        p.setBrush(Yellow);
        p.drawPath(polygon({{0.5, 3}, {5.5, 3}, {7, 4.5}, {14.5, 4.5}, {14.5, 13.5}, {0.5, 13.5}}));
        p.setBrush(Yellow.lighter(125));
        // The front flap shares the bottom edge from 0.5 to 14.5 with the back and is drawn second
        // to cover it.
        p.drawPath(polygon({{2.5, 7}, {15.5, 7}, {14.5, 13.5}, {0.5, 13.5}}));
        break;
    case CommandIcon::SaveDocument:
        p.setPen(pen(Blue.darker(150)));
        p.setBrush(Blue);
        p.drawPath(polygon({{0.5, 0.5}, {13, 0.5}, {15.5, 3}, {15.5, 15.5}, {0.5, 15.5}}));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(3, 1, 9, 5));
        p.drawRect(QRectF(3, 9, 10, 6));
        break;
    case CommandIcon::Send:
        p.setPen(pen(Green.darker(150)));
        p.setBrush(Green);
        p.drawPath(polygon({{3, 1.5}, {14.5, 8}, {3, 14.5}}));
        break;
    case CommandIcon::AddRow:
        rows(p);
        p.setPen(pen(Green, 2.5));
        p.drawLine(QPointF(12, 8), QPointF(12, 15));
        p.drawLine(QPointF(8.5, 11.5), QPointF(15.5, 11.5));
        break;
    case CommandIcon::DeleteRow:
        rows(p);
        p.setPen(pen(Red, 2.5));
        // The cross has the same centre as the plus of AddRow, (12, 11.5), and covers the right
        // end of the third row.
        p.drawLine(QPointF(9.5, 9), QPointF(14.5, 14));
        p.drawLine(QPointF(14.5, 9), QPointF(9.5, 14));
        break;
    case CommandIcon::MoveUp:
        arrow(p, 0);
        break;
    case CommandIcon::MoveDown:
        arrow(p, 180);
        break;
    case CommandIcon::Back:
        arrow(p, 270);
        break;
    case CommandIcon::Forward:
        arrow(p, 90);
        break;
    case CommandIcon::Exit:
        p.setPen(Qt::NoPen);
        p.setBrush(Red);
        p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
        p.setPen(pen(Qt::white, 2.2));
        p.drawLine(QPointF(5, 5), QPointF(11, 11));
        p.drawLine(QPointF(11, 5), QPointF(5, 11));
        break;
    case CommandIcon::Information:
        p.setPen(Qt::NoPen);
        p.setBrush(Blue);
        p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
        p.setBrush(Qt::white);
        // Dot and bar are both centred on x = 8: 6.8 + 1.2 and 6.9 + 1.1.
        p.drawEllipse(QRectF(6.8, 3, 2.4, 2.4));
        p.drawRect(QRectF(6.9, 6.5, 2.2, 6.5));
        break;
    }
}

// What distinguishes one program's icon: the tile colour and the glyph painted over it.
struct ProgramLook {
    QColor background;
    Drawing glyph;
};

ProgramLook lookOf(ProgramIcon program) {
    switch (program) {
    case ProgramIcon::Player:
        return {QColor(0x1d, 0x3f, 0x8a), [](QPainter &p) {
                    p.fillPath(polygon({{5.5, 3.5}, {12.5, 8}, {5.5, 12.5}}), Qt::white);
                }};
    case ProgramIcon::Cueforge:
        return {QColor(0x2e, 0x7d, 0x4f), [](QPainter &p) {
                    p.setPen(pen(Qt::white, 1.6));
                    for (double y : {4.5, 8.0, 11.5}) {
                        p.drawPoint(QPointF(4, y));
                        p.drawLine(QPointF(6.5, y), QPointF(12.5, y));
                    }
                }};
    case ProgramIcon::MidiClient:
        return {QColor(0x6a, 0x2c, 0x91), [](QPainter &p) {
                    // The outline has the tile's colour, so neighbouring white keys look separated
                    // by gaps. Change the two together.
                    p.setPen(pen(QColor(0x6a, 0x2c, 0x91), 0.8));
                    p.setBrush(Qt::white);
                    // Four keys of 2.75 fill the width from 2.5 to 13.5.
                    for (int key = 0; key < 4; ++key)
                        p.drawRect(QRectF(2.5 + key * 2.75, 3.5, 2.75, 9));
                    p.setPen(Qt::NoPen);
                    p.setBrush(Qt::black);
                    // Starts at 1 because the dark keys sit on the three inner borders: for key 1
                    // the border is 5.25, and the key runs from 4.35 to 6.15.
                    for (int key = 1; key < 4; ++key)
                        p.drawRect(QRectF(2.5 + key * 2.75 - 0.9, 3.5, 1.8, 5.5));
                }};
    case ProgramIcon::Fxgrab:
        return {QColor(0xb3, 0x5a, 0x12), [](QPainter &p) {
                    p.setPen(pen(Qt::white, 1.4));
                    p.setBrush(Qt::NoBrush);
                    p.drawEllipse(QRectF(3.5, 3.5, 9, 9));
                    p.drawLine(QPointF(8, 8), QPointF(10.8, 5.2));
                }};
    case ProgramIcon::Castview:
        return {QColor(0x8a, 0x1d, 0x2b), [](QPainter &p) {
                    p.setPen(pen(Qt::white, 1.2));
                    p.setBrush(Qt::NoBrush);
                    p.drawRect(QRectF(2.5, 3.5, 11, 7.5));
                    // The stand begins at y = 11, the lower edge of the frame (3.5 + 7.5).
                    p.drawLine(QPointF(8, 11), QPointF(8, 13));
                    p.drawLine(QPointF(5.5, 13), QPointF(10.5, 13));
                }};
    case ProgramIcon::ProfileChanger:
        return {QColor(0x1f, 0x6f, 0x78), [](QPainter &p) {
                    p.setPen(Qt::NoPen);
                    p.setBrush(Qt::white);
                    p.drawEllipse(QRectF(6, 3, 4, 4));
                    QPainterPath body;
                    body.moveTo(3.5, 13);
                    // The curve's highest point is y = 9.25, which leaves a gap below the head,
                    // whose circle ends at 7.
                    body.cubicTo(3.5, 8, 12.5, 8, 12.5, 13);
                    body.closeSubpath();
                    p.drawPath(body);
                }};
    }
    // Reached only for a value outside the enum: a plain grey tile whose glyph is empty but still
    // callable.
    return {Qt::gray, [](QPainter &) {}};
}

} // namespace

QIcon programIcon(ProgramIcon program) {
    const ProgramLook look = lookOf(program);
    // Capturing look by reference is enough, since drawn() runs the function before it returns and
    // does not keep it.
    return drawn(
        [&look](QPainter &p) {
            p.setPen(Qt::NoPen);
            p.setBrush(look.background);
            p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
            // The glyph starts with no pen and the tile's colour as brush, so it has to set what
            // it needs itself.
            look.glyph(p);
        },
        {16, 32, 48});
}

QIcon commandIcon(CommandIcon command) {
    return drawn([command](QPainter &p) { drawCommand(p, command); }, {16, 32});
}

} // namespace kiv::ui
