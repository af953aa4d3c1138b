/*
 * Answers the environment queries that MultiText raises while it expands a template.
 * readEnvironmentQuery() unpacks the event's arguments, a lookup() supplies the value for the
 * name, and writeEnvironmentValue() sends it to the stream that came with the query. The two sinks
 * differ in their source: one asks the page template manager, the other knows two names of a movie
 * page.
 */
#include "TemplateSinks.h"

#include "templates/PageTemplateManager.h"
#include "templates/TemplateText.h"

#include "kivcom/dispatch.h"

HRESULT readEnvironmentQuery(DISPPARAMS *params, std::string &name, std::u16string &encoding,
                             IDispatch *&stream) {
    if (!params || params->cArgs != 3)
        return DISP_E_BADPARAMCOUNT;
    kiv::com::disp::In<BSTR> nameArgument;
    kiv::com::disp::In<BSTR> encodingArgument;
    HRESULT hr = nameArgument.read(kiv::com::dispArgument(params, 0));
    if (SUCCEEDED(hr))
        hr = encodingArgument.read(kiv::com::dispArgument(params, 1));
    if (FAILED(hr))
        return hr;
    const VARIANT *streamArgument = kiv::com::dispArgument(params, 2);
    if (!streamArgument || streamArgument->vt != VT_DISPATCH)
        return DISP_E_TYPEMISMATCH;
    // The outputs are set after every check has passed, so a failure leaves them untouched.
    // `stream` is borrowed without a reference of its own and must not outlive the event's
    // arguments.
    name = kiv::com::bstrToUtf8(nameArgument.get());
    encoding = kiv::com::bstrView(encodingArgument.get());
    stream = streamArgument->pdispVal;
    return S_OK;
}

HRESULT writeEnvironmentValue(IDispatch *stream, const std::string &value,
                              std::u16string_view encoding) {
    kiv::com::ComPtr<_PlaneTextStream> text;
    if (!stream || FAILED(stream->QueryInterface(_PlaneTextStream::iid, text.putVoid())))
        return DISP_E_TYPEMISMATCH;
    // Exactly "utf-8" asks for the URI-escaped form; with another encoding name the value is
    // written as it is.
    const kiv::com::Bstr written =
        kiv::com::Bstr::fromUtf8(encoding == u"utf-8" ? escapeURI(value) : value);
    VARIANT_BOOL ignored = VARIANT_FALSE;
    return text->writeText(written, &ignored);
}

bool DerivedEvents::lookup(std::string_view name, std::string &value) const {
    return m_manager && m_manager->findEnvironment(name, value);
}

bool DerivedEventsForMoviePageBuilder::lookup(std::string_view name, std::string &value) const {
    // Names other than these two return false and leave `value` alone.
    if (name == "MOVIEFILENAME")
        value = m_movieFileName;
    else if (name == "PAGENAME")
        value = m_pageName;
    else
        return false;
    return true;
}
