// The theme dialog's movie: the program's is the Flash control, the tests'
// a recording double.
#pragma once

#include <QString>

#include <functional>

class QWidget;

class IThemeMovie {
  public:
    virtual ~IThemeMovie() = default;
    virtual QWidget *widget() = 0;
    virtual void loadMovie(const QString &url) = 0;
    virtual void callFunction(const QString &request) = 0;
    virtual void setReturnValue(const QString &answer) = 0;
    // Where the movie's own calls go.
    virtual void setCallHandler(std::function<void(const QString &)> handler) = 0;
};
