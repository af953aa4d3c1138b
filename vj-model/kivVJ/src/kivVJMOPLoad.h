// The load translator and the slot state it rebuilds from a
// playlist row's target chapters.
#pragma once

#include "Common.h"
#include "kivMOP.h"
#include "msxml/msxml.h"

namespace kiv::vj {

class kivVJMOPLoad final : public kiv::com::ComObject<kivVJMOPLoad, _kivVJMOPLoad, _kivVJMOPMethod,
                                                      IkivVJMOPStateOnly, ISupportErrorInfo> {
  public:
    using DefaultInterface = _kivVJMOPLoad;
    static constexpr IID errorInfoIid = _kivVJMOPLoad::iid;
    static const kiv::com::DispatchTable &dispatchTable();
    kivVJMOPLoad();

    HRESULT putref_logger(IDispatch *newVal) override;
    HRESULT get_logger(IDispatch **pVal) override;
    HRESULT put_emptyLinkMovie(BSTR newVal) override;
    HRESULT get_emptyLinkMovie(BSTR *pVal) override;
    HRESULT put_linkMoviePath(BSTR newVal) override;
    HRESULT get_linkMoviePath(BSTR *pVal) override;
    HRESULT putref_effect(_kivVJMOPEffect *newVal) override;
    HRESULT get_effect(_kivVJMOPEffect **pVal) override;
    HRESULT putref_selectEffect(_kivVJMOPSelectEffect *newVal) override;
    HRESULT get_selectEffect(_kivVJMOPSelectEffect **pVal) override;
    HRESULT putref_selectLink(_kivVJMOPSelectLink *newVal) override;
    HRESULT get_selectLink(_kivVJMOPSelectLink **pVal) override;
    HRESULT putref_movies(_kivVJMovies *newVal) override;
    HRESULT get_movies(_kivVJMovies **pVal) override;
    HRESULT putref_targets(_playListTargets *newVal) override;
    HRESULT get_targets(_playListTargets **pVal) override;
    HRESULT putref_NamedParameterMaps(_VJPLNamedParameterMaps *newVal) override;
    HRESULT get_NamedParameterMaps(_VJPLNamedParameterMaps **pVal) override;
    HRESULT getLoadMovieString(_kivVJMovie *varMovie, BSTR *lpResult) override;

    HRESULT analyzedMOPMethod(IDispatch *varMethod, IPlayListLibrary *varLibrary,
                              BSTR *lpResult) override;
    HRESULT getMOMLString(queryMOMLMethod method, BSTR *lpResult) override;
    HRESULT analyzeState(IDispatch *varMethod, IPlayListLibrary *varLibrary) override;

  private:
    struct LinkNumbers {
        LONG width = 0, height = 0, x = 0, y = 0;
    };
    // One slot's entries in the five lists of the link element.
    struct LinkEntry {
        std::u16string path, x, y, width, height;
        bool empty() const {
            return path.empty() && x.empty() && y.empty() && width.empty() && height.empty();
        }
    };

    // analyzedMOPMethod; with `withText` false (analyzeState) only the text
    // that a failure could come from is made.
    HRESULT analyze(IDispatch *varMethod, IPlayListLibrary *varLibrary, std::u16string *out,
                    bool withText);
    HRESULT analyzePlayList(_MOPLoadMethod *method, IPlayListLibrary *library, std::u16string *out);
    HRESULT analyzeLinkMovie(_MOPLoadMethod *method, IPlayListLibrary *library,
                             std::u16string *out);
    HRESULT getPlayListLoadString(_playListTargets *list, std::u16string *out);
    HRESULT getCurrentLoadString(std::u16string *out);
    // The load element of a slot; with `out` null only what could fail is done.
    HRESULT loadMovieString(_kivVJMovie *slot, std::u16string *out);
    HRESULT getLinkString(std::u16string *out);
    // Whether getLinkString could read a slot's row: false only for no
    // slots and a selection of this module.
    bool hasSlots() const;
    HRESULT linkEntry(std::u16string_view key, LinkEntry *entry);
    HRESULT linkNumbers(IKWBRecord *record, LinkNumbers *numbers);
    HRESULT field(IKWBRecord *record, LONG position, std::u16string *value);
    // m_fieldView from the library's data factory, when it has none yet.
    void takeFieldView(IPlayListLibrary *library);
    std::u16string linkMovieFilePath(std::u16string_view name) const;
    HRESULT slot(ComPtr<_kivVJMovies> movies, BSTR key, ComPtr<_kivVJMovie> *movie);
    // The row of a position and its record; both null when there is no row
    // (the record null when the row holds none).
    HRESULT rowRecordOf(_playListTargets *list, ComPtr<IPlayListRow> *row,
                        ComPtr<IKWBRecord> *record);

    // Rebuilds the slot state from the current row's target chapters.
    HRESULT updateTargetMethods();
    HRESULT rebuildTargetMethods(IPlayListLibrary *library, IPlayListBook *book, LONG n);
    // The record of row n of a chapter; null when the chapter is missing,
    // n is out of its range or the row holds no record.
    HRESULT targetRecord(IPlayListNodeList *chapters, std::u16string_view tag, LONG n,
                         ComPtr<IKWBRecord> *record);
    // The method a stored field text makes through a factory, or null when
    // the text is not well-formed XML or makes no method.
    HRESULT storedMethod(IKWBField *field, const char *factoryProgId,
                         ComPtr<_MOPMethodFactory> *factory, ComPtr<IDispatch> *method);

    LoggerMember m_logger;
    std::u16string m_emptyLinkMovie;
    std::u16string m_linkMoviePath;
    ComPtr<_kivVJMOPEffect> m_effect;
    ComPtr<_kivVJMOPSelectEffect> m_selectEffect;
    ComPtr<_kivVJMOPSelectLink> m_selectLink;
    ComPtr<_kivVJMovies> m_movies;
    ComPtr<_playListTargets> m_targets;
    ComPtr<_VJPLNamedParameterMaps> m_maps;

    // Field positions, 0 until the maps are first set, -1 for a keyword
    // missing from its map.
    LONG m_filename = 0, m_frameLabel = 0;
    LONG m_movieName = 0, m_movieOffsetX = 0, m_movieOffsetY = 0, m_resizeWidth = 0,
         m_resizeHeight = 0;

    // The rebuild's document, made for one rebuild; the factories, made on
    // first use.
    ComPtr<IXMLDOMDocument> m_document;
    ComPtr<_MOPMethodFactory> m_loadFactory, m_setEffectFactory, m_selectEffectFactory;
    // Reads the slot and playlist fields of a row without a field object and
    // a text for each; from the record mapper of the first library analysed
    // against that has one.
    ComPtr<IKWBRecordFieldView> m_fieldView;
};

} // namespace kiv::vj
