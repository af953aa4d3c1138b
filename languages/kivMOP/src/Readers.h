// Readers that turn one method element into one method object. The parser
// picks a reader by element name; the factory classes call the same readers
// for elements that callers hand them. Readers build the objects straight
// from the DOM nodes, taking the DOM's strings over without copying them.
#pragma once

#include "Lists.h"
#include "msxml/msxml.h"

#include <string_view>

namespace kiv::mop {

// `name` is the element's name (the send and getCurrent readers decide by
// it). A reader that yields no method leaves `method` null and answers S_OK;
// a failure result is a DOM or memory failure.
using Reader = HRESULT (*)(IXMLDOMElement *element, std::u16string_view name,
                           ComPtr<IDispatch> *method);

// The reader of a method element, or null for a name that is not a method.
Reader readerFor(std::u16string_view name);

HRESULT readParameters(IXMLDOMNode *element, ComPtr<MOPListParameters> *list);
HRESULT readTargets(IXMLDOMNode *element, ComPtr<MOPListTargets> *list);

HRESULT readConnectionMethod(IXMLDOMElement *element, std::u16string_view name,
                             ComPtr<IDispatch> *method);
HRESULT readSendMethod(IXMLDOMElement *element, std::u16string_view name,
                       ComPtr<IDispatch> *method);
HRESULT readCommandMethod(IXMLDOMElement *element, std::u16string_view name,
                          ComPtr<IDispatch> *method);
HRESULT readGetListMethod(IXMLDOMElement *element, std::u16string_view name,
                          ComPtr<IDispatch> *method);
HRESULT readGetEnvMethod(IXMLDOMElement *element, std::u16string_view name,
                         ComPtr<IDispatch> *method);
HRESULT readGetCommandStateMethod(IXMLDOMElement *element, std::u16string_view name,
                                  ComPtr<IDispatch> *method);
HRESULT readGetValueMethod(IXMLDOMElement *element, std::u16string_view name,
                           ComPtr<IDispatch> *method);
HRESULT readPutValueMethod(IXMLDOMElement *element, std::u16string_view name,
                           ComPtr<IDispatch> *method);
HRESULT readLoadMethod(IXMLDOMElement *element, std::u16string_view name,
                       ComPtr<IDispatch> *method);
HRESULT readSetEffectMethod(IXMLDOMElement *element, std::u16string_view name,
                            ComPtr<IDispatch> *method);
HRESULT readResetEffectMethod(IXMLDOMElement *element, std::u16string_view name,
                              ComPtr<IDispatch> *method);
HRESULT readSelectEffectMethod(IXMLDOMElement *element, std::u16string_view name,
                               ComPtr<IDispatch> *method);
HRESULT readGetCurrentMethod(IXMLDOMElement *element, std::u16string_view name,
                             ComPtr<IDispatch> *method);
HRESULT readSwapConnectMethod(IXMLDOMElement *element, std::u16string_view name,
                              ComPtr<IDispatch> *method);
HRESULT readTurnOffMethod(IXMLDOMElement *element, std::u16string_view name,
                          ComPtr<IDispatch> *method);
// The targets factory: the list read from a "targets" element.
HRESULT readTargetsList(IXMLDOMElement *element, std::u16string_view name, ComPtr<IDispatch> *list);

// ---- DOM access shared with the parser ------------------------------------------

HRESULT nodeName(IXMLDOMNode *node, Bstr *name);
// The attribute's text; `present` tells an absent attribute from an empty one.
HRESULT attribute(IXMLDOMElement *element, const Bstr &name, Bstr *value, bool *present);

} // namespace kiv::mop
