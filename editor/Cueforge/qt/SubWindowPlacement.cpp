/*
 * Reads and writes the tool windows' profile settings and converts between pixels on the screen
 * and twips relative to the owner. saveOffsets and moveFromProfile are each other's inverse apart
 * from rounding and clamping, so both must measure from ownerOrigin and use the same axis
 * resolution. All access goes through the main frame's SubWindowInfo.
 */
#include "SubWindowPlacement.h"

#include "MainFrame.h"
#include "Placement.h"
#include "PlayList.h"

#include <QScreen>
#include <QWidget>

namespace cueforge::SubWindowPlacement {

namespace {

QPoint ownerOrigin(const QWidget &form) {
    const QWidget *owner = form.parentWidget();
    // Without an owner the offsets count from (0, 0), which makes them plain screen positions.
    return owner ? owner->geometry().topLeft() : QPoint();
}

} // namespace

std::optional<double> setting(const char *key) {
    MainFrame &frame = PlayList::getMainFrame();
    return Placement::parse(frame.profileValue(frame.SubWindowInfo(), key));
}

void store(const char *key, const std::string &value) {
    // Only a field that already exists is written: a key that is not found, or one with a null
    // field, is skipped silently.
    if (ComPtr<IKWBField> *field = PlayList::getMainFrame().SubWindowInfo().find(key);
        field && *field)
        setFieldValue(field->get(), value);
}

void moveFromProfile(QWidget &form, const char *leftKey, const char *topKey) {
    const QScreen *screen = form.screen();
    const QRect available = screen->availableGeometry();
    // Starts from the present position, so an axis with no stored offset keeps its place
    // unclamped.
    QPoint position = form.pos();
    const QPoint origin = ownerOrigin(form);
    // With the owner at x = 200 and 1440 twips stored, 96 dots per inch give 200 + 96 = 296 before
    // clamping.
    if (std::optional<double> left = setting(leftKey))
        position.setX(Placement::clampEdge(
            origin.x() + Placement::twipsToPixels(*left, screen->logicalDotsPerInchX()),
            form.width(), available.left(), available.width()));
    if (std::optional<double> top = setting(topKey))
        position.setY(Placement::clampEdge(
            origin.y() + Placement::twipsToPixels(*top, screen->logicalDotsPerInchY()),
            form.height(), available.top(), available.height()));
    form.move(position);
}

void saveOffsets(const QWidget &form, const char *leftKey, const char *topKey) {
    const QScreen *screen = form.screen();
    const QPoint offset = form.pos() - ownerOrigin(form);
    store(leftKey,
          Placement::format(Placement::pixelsToTwips(offset.x(), screen->logicalDotsPerInchX())));
    store(topKey,
          Placement::format(Placement::pixelsToTwips(offset.y(), screen->logicalDotsPerInchY())));
}

void saveVisible(const QWidget &form, const char *key) {
    // isVisible is false once the window has been closed, so this must run before closeByProgram.
    store(key, form.isVisible() ? "True" : "False");
}

bool storedVisible(const char *key) {
    MainFrame &frame = PlayList::getMainFrame();
    // The match is exact: a missing value or "true" in lower case counts as hidden.
    return frame.profileValue(frame.SubWindowInfo(), key) == "True";
}

} // namespace cueforge::SubWindowPlacement
