/*
 * Makes a view through the factory and silences it before it navigates; one lacking its browser or
 * widget comes back empty.
 */
#include "CastviewWebView.h"

#include <QWidget>

CastviewWebView makeCastviewWebView(const CastviewWebViewFactory &factory, QWidget *parent,
                                    const std::string &path) {
    CastviewWebView view = factory(parent);
    if (!view.browser || !view.widget)
        return {};
    view.browser->setSilent(true);
    view.widget->setGeometry(parent->rect());
    view.widget->show();
    view.browser->navigate(path);
    return view;
}
