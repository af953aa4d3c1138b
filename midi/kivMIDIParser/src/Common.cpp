/*
 * Passes key folding and error reports on to the text and COM helper libraries, adding nothing
 * itself.
 */
#include "Common.h"

#include "kivtext/text.h"

namespace kiv::midi {

std::u16string foldKey(std::u16string_view key) {
    return kiv::text::asciiLower(key);
}

HRESULT fail(std::u16string_view description, const char16_t *className, REFIID iid, HRESULT hr) {
    return reportError(description, className, iid, hr);
}

} // namespace kiv::midi
