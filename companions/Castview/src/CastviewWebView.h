// A web view inside one of the on-air window's windows: the browser that
// navigates and the widget that shows it. The program makes Qt WebEngine
// views whose pages can play Flash movies; tests make recording ones.
#pragma once

#include "kivbrowser/Browser.h"

#include <functional>
#include <memory>

class QWidget;

struct CastviewWebView {
    std::unique_ptr<kiv::browser::IBrowser> browser;
    // A child of the parent given to the factory.
    QWidget *widget = nullptr;
};

using CastviewWebViewFactory = std::function<CastviewWebView(QWidget *parent)>;

// Makes the web view silent (no page can raise a dialog), fills `parent` with
// it and shows the page at `path`.
CastviewWebView makeCastviewWebView(const CastviewWebViewFactory &factory, QWidget *parent,
                                    const std::string &path);
