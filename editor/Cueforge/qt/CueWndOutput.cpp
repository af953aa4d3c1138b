#include "CueWndOutput.h"

#include "CueforgeWindow.h"
#include "MainFrame.h"
#include "PlayList.h"
#include "frmOutput.h"

#include <QWidget>

namespace cueforge {

namespace {
constexpr const char *VisibleKey = "SubWindow_Output_Visible";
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
    MainFrame &frame = PlayList::getMainFrame();
    if (frame.profileValue(frame.SubWindowInfo(), VisibleKey) == "True")
        m_form->show();
    if (main)
        main->UpdateMenu();
}

void CueWndOutput::saveProfile() {
    MainFrame &frame = PlayList::getMainFrame();
    if (ComPtr<IKWBField> *field = frame.SubWindowInfo().find(VisibleKey); field && *field)
        setFieldValue(field->get(), m_form && m_form->isVisible() ? "True" : "False");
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
