// kivClipBoardSeeker: fires Update to its sinks on every change of the
// clipboard, from the moment its window exists until the window is destroyed.
#pragma once

#include "kivClipBoard.h"

#include "kivcom/object.h"
#include "kivui/control.h"

#include <QMetaObject>

class CkivClipBoardSeeker final
    : public kiv::com::ComObject<CkivClipBoardSeeker, IKIVClipBoardSeeker,
                                 IConnectionPointContainer, ISupportErrorInfo, IInPlaceControl>,
      private kiv::ui::WindowHandler {
  public:
    static constexpr IID errorInfoIid = IKIVClipBoardSeeker::iid;

    CkivClipBoardSeeker() = default;
    ~CkivClipBoardSeeker() override;

    kiv::com::ConnectionPointList &connectionPoints() { return m_points; }

    HRESULT InPlaceActivate(QWidget *parent) override { return m_window.activate(parent); }
    HRESULT InPlaceDeactivate() override { return m_window.deactivate(); }
    HRESULT GetWindow(QWidget **window) override { return m_window.getWindow(window); }

  private:
    void windowCreated(QWidget *window) override;
    void windowDestroyed() override;
    void fireUpdate();

    kiv::com::ConnectionPointList m_points{identity(), {DIID__IKIVClipBoardSeekerEvents}};
    QMetaObject::Connection m_watch;
    kiv::ui::InPlaceWindow m_window{*this};
};
