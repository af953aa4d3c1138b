/*
 * Collects the editor's log lines and mirrors them in the output form. The text lives in m_text
 * and the form only displays it, so logging works before initialize has made the form. Size,
 * offsets and visibility come from the profile and go back there in saveProfile.
 */
#include "CueWndOutput.h"

#include "CueforgeWindow.h"
#include "Placement.h"
#include "PlayList.h"
#include "SubWindowPlacement.h"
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
// In twips, 1440 to the inch: at 96 dots per inch the default is 8430 / 1440 * 96 = 562 pixels
// wide and 1365 / 1440 * 96 = 91 high.
constexpr double DefaultWidth = 8430, DefaultHeight = 1365;

} // namespace

void placeOutputWindow(QWidget &form) {
    const QScreen *screen = form.screen();
    // The size has to be set before the move, since moveFromProfile clamps the position with the
    // form's present width and height.
    form.resize(
        Placement::twipsToPixels(SubWindowPlacement::setting(WidthKey).value_or(DefaultWidth),
                                 screen->logicalDotsPerInchX()),
        Placement::twipsToPixels(SubWindowPlacement::setting(HeightKey).value_or(DefaultHeight),
                                 screen->logicalDotsPerInchY()));
    SubWindowPlacement::moveFromProfile(form, LeftKey, TopKey);
}

CueWndOutput::CueWndOutput() {
    // Registered from construction on, so lines logged before initialize are kept in m_text.
    Output::setLog(this);
}

CueWndOutput::~CueWndOutput() {
    // Unregistered first, so that no log line is sent to this object while it is being torn down.
    Output::setLog(nullptr);
    if (m_form)
        m_form->closeByProgram();
}

void CueWndOutput::initialize() {
    IMainWindow *main = PlayList::mainWindow();
    m_form = std::make_unique<frmOutput>(dynamic_cast<QWidget *>(main));
    // Hands over what was logged before the form existed.
    m_form->setLog(m_text.text());
    QObject::connect(m_form.get(), &frmOutput::hiddenByUser, [] {
        if (IMainWindow *window = PlayList::mainWindow())
            window->UpdateMenu();
    });
    QObject::connect(m_form.get(), &frmOutput::clearRequested, [this] { clearOutput(); });
    placeOutputWindow(*m_form);
    if (SubWindowPlacement::storedVisible(VisibleKey))
        m_form->show();
    if (main)
        main->UpdateMenu();
}

void CueWndOutput::saveProfile() {
    if (!m_form)
        return;
    SubWindowPlacement::saveVisible(*m_form, VisibleKey);
    SubWindowPlacement::saveOffsets(*m_form, LeftKey, TopKey);
    const QScreen *screen = m_form->screen();
    SubWindowPlacement::store(WidthKey, Placement::format(Placement::pixelsToTwips(
                                            m_form->width(), screen->logicalDotsPerInchX())));
    SubWindowPlacement::store(HeightKey, Placement::format(Placement::pixelsToTwips(
                                             m_form->height(), screen->logicalDotsPerInchY())));
}

void CueWndOutput::outputString(const std::string &text) {
    // Taken before the line is added, as the old length marks where the new part begins: with 100
    // units before and 120 after, sliced(100) yields just the 20 new ones. When outputString
    // returns false that offset no longer fits, and the form gets the whole text.
    const qsizetype before = m_text.text().size();
    const bool appended = m_text.outputString(text);
    if (!m_form)
        return;
    // Setting the whole text again costs milliseconds a line once the log is
    // long; while nothing was cut the window only needs the new line.
    if (appended)
        m_form->appendToLog(m_text.text().sliced(before));
    else
        m_form->setLog(m_text.text());
}

void CueWndOutput::clearOutput() {
    m_text.clear();
    if (m_form)
        m_form->setLog(m_text.text());
}

} // namespace cueforge
