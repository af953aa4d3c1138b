#include "midimonitor/LogLine.h"

#include "kivtext/text.h"

namespace kiv::midi {

std::string cutToCp932Bytes(std::string_view utf8, std::size_t limit) {
    const std::string bytes = kiv::text::utf8ToCp932(utf8);
    if (bytes.size() <= limit)
        return std::string(utf8);
    // A double-byte character that would end past the limit goes whole.
    std::size_t end = 0;
    while (end < bytes.size()) {
        const std::size_t next = kiv::text::cp932Next(bytes, end);
        if (next > limit)
            break;
        end = next;
    }
    return kiv::text::cp932ToUtf8(std::string_view(bytes).substr(0, end));
}

} // namespace kiv::midi
