// Book files written by the tests, in the layout the playlist schemes read:
// attributes, then rows of keyword/value pairs.
#pragma once

#include "kivtext/values.h"

#include <string>
#include <utility>
#include <vector>

namespace kiv::test {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The whole file text of a book; keys and values are escaped as element text.
inline std::string bookXml(const Pairs &attributes, const std::vector<Pairs> &rows) {
    using kiv::text::escapeXml;
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playListBook>\n<attributes>\n";
    for (const auto &[key, value] : attributes)
        xml += "<attribute><key>" + escapeXml(key) + "</key><value>" + escapeXml(value) +
               "</value></attribute>\n";
    xml += "</attributes>\n<rows>\n";
    for (const Pairs &row : rows) {
        xml += "<row>";
        for (const auto &[key, value] : row)
            xml += "<param><key>" + escapeXml(key) + "</key><value>" + escapeXml(value) +
                   "</value></param>";
        xml += "</row>\n";
    }
    return xml + "</rows>\n</playListBook>\n";
}

} // namespace kiv::test
