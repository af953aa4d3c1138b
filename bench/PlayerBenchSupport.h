// Set-up shared by the benchmarks that build the player's library over a
// data folder of their own: book files, the profile, and a plain widget where
// the My List dialog's preview goes (the Flash runtime is not measured).
#pragma once

#include "BenchSupport.h"

#include <QRect>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <string>

class CShockwaveFlash;

namespace kiv::bench {

// A playlist book of `rows` rows, each with a title and an author.
inline std::string playListBook(const std::string &type, const std::string &title, int rows) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playListBook><attributes>"
                      "<attribute><key>type</key><value>" +
                      type + "</value></attribute><attribute><key>title</key><value>" + title +
                      "</value></attribute></attributes><rows>";
    for (int r = 0; r < rows; ++r)
        xml += "<row><param><key>title</key><value>row " + std::to_string(r) +
               "</value></param><param><key>author</key><value>author " + std::to_string(r % 7) +
               "</value></param></row>";
    return xml + "</rows></playListBook>\n";
}

// The profile "Bench" with the given elements, chosen as the data folder's
// profile.
inline void writeBenchProfile(const std::filesystem::path &data, const std::string &elements) {
    writeFile(data / "Settings/Profiles/Bench.xml", "<Profile>" + elements + "</Profile>");
    writeFile(data / "Settings/Server/ProfileConfig.xml",
              "<ProfileConfig><PROFILE_PATH>Settings/Profiles/Bench.xml"
              "</PROFILE_PATH></ProfileConfig>");
}

inline bool plainPreview(CShockwaveFlash &, QWidget *parent, const QRect &rect, int id, QString *) {
    auto *widget = new QWidget(parent);
    widget->setObjectName(QString::number(id));
    widget->setGeometry(rect);
    return true;
}

} // namespace kiv::bench
