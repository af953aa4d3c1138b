// In-place resolution of a schema document: repeated fields and groups
// (`Length`) are multiplied out and numbered (`Position`), repeated groups
// are marked with `Refer`, and the record element's name is written onto
// `KWB_Mapping` as `Name`.
#pragma once

#include "msxml/msxml.h"

#include <string>

namespace trove2 {

// Most elements one resolution may add. Each `Length` is capped on its own,
// but nested repetitions multiply; a real scheme adds a few hundred.
inline constexpr long MaxResolvedElements = 1000000;

struct SchemaResolution {
    // The first child of `KWB_Mapping`, or null when the schema has no
    // record layout.
    kiv::com::ComPtr<IXMLDOMNode> resolvedNode;
    // Why the schema was refused (a `Length` or `Position` above the cap);
    // empty when it was not. A refused document is left half resolved.
    std::string refusal;
};

// A document without a root element fails with E_POINTER; DOM failures end
// the resolution with their HRESULT.
HRESULT resolveSchema(IXMLDOMDocument *document, SchemaResolution *out);

} // namespace trove2
