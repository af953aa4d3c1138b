#include "CueWndOutput.h"

#include "CueforgeWindow.h"
#include "MainFrame.h"
#include "Placement.h"
#include "PlayList.h"
#include "frmOutput.h"

#include <QScreen>
#include <QWidget>

namespace cueforge {

namespace {

constexpr const char *VisibleKey = "SubWindow_Output_Visible";
constexpr const char *LeftKey = "SubWindow_Output_Left";
constexpr const char *TopKey = "SubWindow_Output_Top";
constexpr const char *WidthKey = "SubWindow_Output_Width";
constexpr const char *HeightKey = "SubWindow_Output_Height";
constexpr double DefaultWidth = 8430, DefaultHeight = 1365;

std::optional<double> setting(const char *key) {
    MainFrame &frame = PlayList::getMainFrame();
    return Placement::parse(frame.profileValue(frame.SubWindowInfo(), key));
}

void store(const char *key, const std::string &value) {
    if (ComPtr<IKWBField> *field = PlayList::getMainFrame().SubWindowInfo().find(key);
        field && *field)
        setFieldValue(field->get(), value);
}

QPoint ownerOrigin(const QWidget *form) {
    const QWidget *owner = form->parentWidget();
    return owner ? owner->geometry().topLeft() : QPoint();
}

} // namespace

void placeOutputWindow(QWidget &form) {
    const QScreen *screen = form.screen();
    const double dpiX = screen->logicalDotsPerInchX(), dpiY = screen->logicalDotsPerInchY();
    const QRect available = screen->availableGeometry();
    const int width = Placement::twipsToPixels(setting(WidthKey).value_or(DefaultWidth), dpiX);
    const int height = Placement::twipsToPixels(setting(HeightKey).value_or(DefaultHeight), dpiY);
    form.resize(width, height);
    QPoint position = form.pos();
    const QPoint origin = ownerOrigin(&form);
    if (std::optional<double> left = setting(LeftKey))
        position.setX(Placement::clampEdge(origin.x() + Placement::twipsToPixels(*left, dpiX),
                                           width, available.left(), available.width()));
    if (std::optional<double> top = setting(TopKey))
        position.setY(Placement::clampEdge(origin.y() + Placement::twipsToPixels(*top, dpiY),
                                           height, available.top(), available.height()));
    form.move(position);
}

CueWndOutput::CueWndOutput() {
    Output::setLog(this);
}

CueWndOutput::~CueWndOutput() {
    Output::setLog(nullptr);
    if (m_form)
        m_form->closeByProgram();
}

void CueWndOutput::initialize() {
    IMainWindow *main = PlayList::mainWindow();
    m_form = std::make_unique<frmOutput>(dynamic_cast<QWidget *>(main));
    m_form->setLog(m_text.text());
    QObject::connect(m_form.get(), &frmOutput::hiddenByUser, [] {
        if (IMainWindow *window = PlayList::mainWindow())
            window->UpdateMenu();
    });
    placeOutputWindow(*m_form);
    MainFrame &frame = PlayList::getMainFrame();
    if (frame.profileValue(frame.SubWindowInfo(), VisibleKey) == "True")
        m_form->show();
    if (main)
        main->UpdateMenu();
}

void CueWndOutput::saveProfile() {
    if (!m_form)
        return;
    store(VisibleKey, m_form->isVisible() ? "True" : "False");
    const QScreen *screen = m_form->screen();
    const double dpiX = screen->logicalDotsPerInchX(), dpiY = screen->logicalDotsPerInchY();
    const QPoint offset = m_form->pos() - ownerOrigin(m_form.get());
    store(LeftKey, Placement::format(Placement::pixelsToTwips(offset.x(), dpiX)));
    store(TopKey, Placement::format(Placement::pixelsToTwips(offset.y(), dpiY)));
    store(WidthKey, Placement::format(Placement::pixelsToTwips(m_form->width(), dpiX)));
    store(HeightKey, Placement::format(Placement::pixelsToTwips(m_form->height(), dpiY)));
}

void CueWndOutput::outputString(const std::string &text) {
    m_text.outputString(text);
    if (m_form)
        m_form->setLog(m_text.text());
}

void CueWndOutput::clearOutput() {
    m_text.clear();
    if (m_form)
        m_form->setLog(m_text.text());
}

} // namespace cueforge
