/*
 * Turns one text from the player into changes of the application and posted commands. readChildren
 * first lists the root's child elements, and only if the whole document reads without error does
 * applyViewModeText act on them. State is changed before the matching view command is posted, so a
 * handler that reads the view mode finds the new one.
 */
#include "ViewModeText.h"

#include "CastviewApp.h"
#include "CastviewCommands.h"

#include "kivtext/text.h"

#include <QString>
#include <QXmlStreamReader>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using Element = std::pair<QString, QString>;

// The element children of the root with their texts, in document order;
// false when the text is not a document this program reads. The player
// never sends a document type, and one could pull in outside entities.
bool readChildren(std::string_view text, std::vector<Element> &children) {
    const std::u16string utf16 = kiv::text::cp932ToUtf16(text);
    QXmlStreamReader reader(QString::fromUtf16(utf16.data(), qsizetype(utf16.size())));
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference)
            return false;
        if (token == QXmlStreamReader::EndElement) {
            --depth;
        } else if (token == QXmlStreamReader::StartElement && depth++ == 1) {
            const QString name = reader.name().toString();
            children.emplace_back(name,
                                  reader.readElementText(QXmlStreamReader::IncludeChildElements));
            --depth;
        }
    }
    return !reader.hasError();
}

} // namespace

void applyViewModeText(std::string_view text, CCastviewApp &app,
                       const std::function<void(int command)> &post) {
    std::vector<Element> children;
    if (!readChildren(text, children))
        return;

    // Order matters: a load is read according to the setViewMode before it and is ignored without
    // one. An unknown mode gives 0, which posts nothing.
    int requested = 0;
    int device = -1;
    for (const auto &[name, value] : children) {
        if (name == u"setViewMode") {
            requested = value == u"WebContents"   ? CCastviewApp::WebContents
                        : value == u"CaptureView" ? CCastviewApp::CaptureView
                                                  : 0;
        } else if (name == u"load") {
            if (requested == CCastviewApp::WebContents)
                app.setContentPath(value.toStdString());
            else if (requested == CCastviewApp::CaptureView)
                device = int(std::atol(value.toStdString().c_str()));
        }
    }

    if (requested == CCastviewApp::WebContents) {
        if (app.viewMode() == CCastviewApp::WebContents) {
            // The mode stays the same but the path may be new, so an update is posted in place of
            // a view change.
            post(castview::ID_CONTENTS_UPDATE);
        } else {
            app.setViewMode(CCastviewApp::WebContents);
            post(castview::ID_VIEW_WEB);
        }
    } else if (requested == CCastviewApp::CaptureView) {
        // A device is posted even when the capture view already shows, so it can be switched; 3
        // becomes ID_DEVICE_FIRST + 3. The bounds keep other numbers from turning into unrelated
        // commands, and -1 means no device was named.
        if (device >= 0 && device <= castview::ID_DEVICE_LAST - castview::ID_DEVICE_FIRST)
            post(castview::ID_DEVICE_FIRST + device);
        if (app.viewMode() != CCastviewApp::CaptureView) {
            app.setViewMode(CCastviewApp::CaptureView);
            post(castview::ID_VIEW_CAPTURE);
        }
    }
}
