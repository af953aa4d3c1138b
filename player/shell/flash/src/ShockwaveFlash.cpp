/*
 * Sends the playback, property and call operations through one helper, invoke, which orders the
 * arguments, marks property writes and turns a failed HRESULT into a ComError. Create has to
 * succeed first: until then m_control is null, the operations that use invoke throw E_UNEXPECTED,
 * and SetMovieFolders does nothing. The control belongs to its parent widget, so this class keeps
 * a plain pointer and does not delete it.
 */
#include "flash/ShockwaveFlash.h"

#include "kivcom/com.h"
#include "kivflash/FlashControl.h"

#include <QPointer>
#include <QWidget>

#include <vector>

namespace {

using kiv::com::Variant;

// One call by dispatch id; arguments in natural order.
Variant invoke(kiv::flash::FlashControl *control, DISPID id, WORD flags,
               std::vector<Variant> args) {
    if (!control)
        throw kiv::com::ComError(E_UNEXPECTED, "the Flash control has not been created",
                                 "CShockwaveFlash");
    // IDispatch expects the last argument first: LoadMovie(0, url) is passed as {url, 0}. The
    // plain VARIANT structs free nothing, so args must stay alive until the call returns.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), nullptr, UINT(reversed.size()), 0};
    // A property write has to name its value argument DISPID_PROPERTYPUT; a method call names
    // none.
    if (flags == DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &named;
        params.cNamedArgs = 1;
    }
    Variant result;
    EXCEPINFO excep{};
    const HRESULT hr = control->dispatch()->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags,
                                                   &params, &result, &excep, nullptr);
    if (FAILED(hr)) {
        std::string description;
        if (excep.bstrDescription)
            description =
                QString::fromUtf16(excep.bstrDescription, SysStringLen(excep.bstrDescription))
                    .toStdString();
        // The caller owns the strings of an EXCEPINFO. The description has been copied by now, and
        // SysFreeString accepts the null pointers left by the zero initialisation.
        SysFreeString(excep.bstrDescription);
        SysFreeString(excep.bstrSource);
        SysFreeString(excep.bstrHelpFile);
        throw kiv::com::ComError(hr, description, "ShockwaveFlash");
    }
    return result;
}

QString text(const Variant &v) {
    return QString::fromStdU16String(v.toString());
}

} // namespace

using namespace kiv::flash;

bool CShockwaveFlash::Create(QWidget *parent, const QRect &rect, int id, QString *why) {
    QString reason;
    m_control = FlashControl::create(parent, &reason);
    if (!m_control) {
        // The reason is optional; a failed call leaves m_control null, so IsWindow stays false.
        if (why)
            *why = reason;
        return false;
    }
    m_control->setObjectName(QString::number(id));
    m_control->setGeometry(rect);
    m_control->show(); // created visible, as the control's window was
    return true;
}

bool CShockwaveFlash::IsWindow() const {
    return m_control != nullptr;
}

QWidget *CShockwaveFlash::GetWindow() const {
    return m_control;
}

void CShockwaveFlash::SetMovieFolders(const QStringList &folders) {
    if (m_control)
        m_control->setMovieFolders(folders);
}

void CShockwaveFlash::SetLoop(bool loop) {
    invoke(m_control, DispLoop, DISPATCH_PROPERTYPUT, {Variant::fromBool(loop)});
}

void CShockwaveFlash::Play() {
    invoke(m_control, DispPlay, DISPATCH_METHOD, {});
}

void CShockwaveFlash::Stop() {
    invoke(m_control, DispStop, DISPATCH_METHOD, {});
}

// LONG has 32 bits while long may have 64, so the value must fit into 32 bits; the same holds for
// frames and layers.
void CShockwaveFlash::SetBackgroundColor(long color) {
    invoke(m_control, DispBackgroundColor, DISPATCH_PROPERTYPUT, {Variant::fromLong(LONG(color))});
}

void CShockwaveFlash::GotoFrame(long frame) {
    invoke(m_control, DispGotoFrame, DISPATCH_METHOD, {Variant::fromLong(LONG(frame))});
}

// The major version is in the upper 16 bits of the result, so callers divide by 65536.
long CShockwaveFlash::FlashVersion() {
    return invoke(m_control, DispFlashVersion, DISPATCH_METHOD, {}).toLong();
}

void CShockwaveFlash::SetWMode(const QString &mode) {
    invoke(m_control, DispWMode, DISPATCH_PROPERTYPUT, {Variant::fromUtf8(mode.toStdString())});
}

void CShockwaveFlash::SetMenu(bool show) {
    invoke(m_control, DispMenu, DISPATCH_PROPERTYPUT, {Variant::fromBool(show)});
}

void CShockwaveFlash::LoadMovie(long layer, const QString &url) {
    invoke(m_control, DispLoadMovie, DISPATCH_METHOD,
           {Variant::fromLong(LONG(layer)), Variant::fromUtf8(url.toStdString())});
}

// The request is the XML text of a call into the movie; the movie's answer comes back as text.
QString CShockwaveFlash::CallFunction(const QString &request) {
    return text(invoke(m_control, DispCallFunction, DISPATCH_METHOD,
                       {Variant::fromUtf8(request.toStdString())}));
}

// Answers a call the movie makes to its host, so it belongs inside the handling of that call.
void CShockwaveFlash::SetReturnValue(const QString &value) {
    invoke(m_control, DispSetReturnValue, DISPATCH_METHOD,
           {Variant::fromUtf8(value.toStdString())});
}
