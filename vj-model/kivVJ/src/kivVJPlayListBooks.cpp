// Import, export, save, rename, add, delete and normalise of books. These
// operations are not built yet: each answers E_NOTIMPL.
#include "kivVJPlayList.h"

namespace kiv::vj {

// The parameters have no names because nothing reads them, and the BSTR out pointer is left
// untouched. A caller must test the HRESULT before using or freeing that string, since it still
// holds whatever was there before the call.
HRESULT kivVJPlayList::genereteNewResourceFolderName(BSTR, _VJPLCreationParameter *, BSTR *) {
    return E_NOTIMPL;
}

// E_NOTIMPL is a failure code, so FAILED() holds for it. The last argument is not set to null
// first: an uninitialised IPlayListBook pointer handed in stays uninitialised.
HRESULT kivVJPlayList::importBookForAlbum(BSTR, _VJPLCreationParameters *,
                                          _VJPLReplacementResources *, IPlayListLibrary *,
                                          IPlayListBook *, BSTR, BSTR, IPlayListBook **) {
    return E_NOTIMPL;
}

HRESULT kivVJPlayList::importBookForPlayList(BSTR, _VJPLCreationParameters *,
                                             _VJPLReplacementResources *, IPlayListLibrary *,
                                             IPlayListBook *, BSTR, BSTR, IPlayListBook **) {
    return E_NOTIMPL;
}

HRESULT kivVJPlayList::addBookForPlayList(IPlayListLibrary *, IPlayListShelf *, BSTR,
                                          _VJPLCreationParameter *, IPlayListBook **) {
    return E_NOTIMPL;
}

// The VARIANT_BOOL is not written on this path, so it cannot be read as "not deleted"; the HRESULT
// alone tells that nothing was removed.
HRESULT kivVJPlayList::deleteBookForAlbum(IPlayListLibrary *, IPlayListBook *,
                                          _VJPLCreationParameter *, VARIANT_BOOL *) {
    return E_NOTIMPL;
}

HRESULT kivVJPlayList::deleteBookForPlayList(IPlayListShelf *, IPlayListBook *,
                                             _VJPLCreationParameter *, VARIANT_BOOL *) {
    return E_NOTIMPL;
}

HRESULT kivVJPlayList::saveBook(IPlayListBook *, _VJPLPlayListAnalyzer *, VARIANT_BOOL,
                                VARIANT_BOOL *) {
    return E_NOTIMPL;
}

HRESULT kivVJPlayList::exportBook(BSTR, BSTR, BSTR, IPlayListLibrary *, IPlayListBook *,
                                  _VJPLCreationParameter *, _VJPLReplacementResources *,
                                  VARIANT_BOOL *) {
    return E_NOTIMPL;
}

HRESULT kivVJPlayList::renameBookForPlayList(IPlayListLibrary *, IPlayListShelf *, IPlayListBook *,
                                             BSTR, _VJPLPlayListAnalyzer *, VARIANT_BOOL *) {
    return E_NOTIMPL;
}

// A caller that looks only at the VARIANT_BOOL would read its own earlier value here, not an
// answer about the name.
HRESULT kivVJPlayList::tagNameExists(IPlayListLibrary *, IPlayListNodeList *, BSTR,
                                     VARIANT_BOOL *) {
    return E_NOTIMPL;
}

HRESULT kivVJPlayList::nomalizePlayList(IPlayListLibrary *, _VJPLCreationParameters *,
                                        VARIANT_BOOL *) {
    return E_NOTIMPL;
}

} // namespace kiv::vj
