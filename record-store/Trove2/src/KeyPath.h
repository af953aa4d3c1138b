// The key path of a field: its `Name` and `Position` and those of the
// groups around it, leaf first, up to the record layout ("title[2].movie[1]").
#pragma once

#include "msxml/msxml.h"

#include <string>

namespace trove2 {

HRESULT buildKeyPath(IXMLDOMNode *fieldElement, std::u16string *out);

} // namespace trove2
