// The sinks that answer MultiText's QueryEnvironment events: DerivedEvents
// from the page template manager's environment, DerivedEventsForMoviePageBuilder
// with the movie file name and the page name. Both are dispatch objects of the
// event interface __MultiText; a value asked for with the URIEncoding "utf-8"
// is URI-escaped, any other URIEncoding leaves it as it is.
#pragma once

#include "kivXML.h"
#include "kivcom/object.h"

#include <string>
#include <string_view>

class CPageTemplateManager;

// The arguments of a QueryEnvironment event: the name (UTF-8), the
// URIEncoding and the text stream.
HRESULT readEnvironmentQuery(DISPPARAMS *params, std::string &name, std::u16string &encoding,
                             IDispatch *&stream);
// Writes the value (UTF-8) to the stream, escaped when the encoding is "utf-8".
HRESULT writeEnvironmentValue(IDispatch *stream, const std::string &value,
                              std::u16string_view encoding);

// The dispatch table and the answering common to both sinks; Derived supplies
// `bool lookup(std::string_view name, std::string &value)`.
template <class Derived> class MultiTextSink : public kiv::com::ComObject<Derived, __MultiText> {
  public:
    static const kiv::com::DispatchTable &dispatchTable() {
        static const kiv::com::DispatchTable table{
            {u"QueryEnvironment", DISPID_MultiText_QueryEnvironment, DISPATCH_METHOD,
             [](IUnknown *self, DISPPARAMS *params, VARIANT *) {
                 auto *sink = static_cast<Derived *>(static_cast<__MultiText *>(self));
                 return answerQuery(*sink, params);
             }}};
        return table;
    }

  private:
    static HRESULT answerQuery(Derived &sink, DISPPARAMS *params) {
        std::string name;
        std::u16string encoding;
        IDispatch *stream = nullptr;
        const HRESULT hr = readEnvironmentQuery(params, name, encoding, stream);
        if (FAILED(hr))
            return hr;
        std::string value;
        if (!sink.lookup(name, value))
            return S_OK;
        return writeEnvironmentValue(stream, value, encoding);
    }
};

class DerivedEvents : public MultiTextSink<DerivedEvents> {
  public:
    explicit DerivedEvents(CPageTemplateManager *manager) : m_manager(manager) {}
    bool lookup(std::string_view name, std::string &value) const;

  private:
    CPageTemplateManager *m_manager;
};

class DerivedEventsForMoviePageBuilder : public MultiTextSink<DerivedEventsForMoviePageBuilder> {
  public:
    DerivedEventsForMoviePageBuilder(std::string movieFileName, std::string pageName)
        : m_movieFileName(std::move(movieFileName)), m_pageName(std::move(pageName)) {}
    // "MOVIEFILENAME" and "PAGENAME", exactly so.
    bool lookup(std::string_view name, std::string &value) const;

  private:
    std::string m_movieFileName;
    std::string m_pageName;
};
