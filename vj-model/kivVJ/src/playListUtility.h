// Row and attribute operations over playlist books. Every row operation acts
// on all row chapters of a book (chapter 0 and the target chapters 2 and
// later) and checks all of them before it changes any, so that they stay in
// step: a row that a chapter lacks fails the call with nothing changed.
#pragma once

#include "Common.h"

namespace kiv::vj {

class playListUtility final
    : public kiv::com::ComObject<playListUtility, _playListUtility, ISupportErrorInfo> {
  public:
    using DefaultInterface = _playListUtility;
    static constexpr IID errorInfoIid = _playListUtility::iid;
    static constexpr const char16_t *Source = u"kivVJ.playListUtility";
    static const kiv::com::DispatchTable &dispatchTable();

    HRESULT createAttributeField(IPlayListBook *book, IPlayListChapter *chapter, BSTR strKey,
                                 IKWBField **lpResult) override;
    HRESULT deleteAttributeField(IPlayListChapter *chapter, BSTR strKey,
                                 VARIANT_BOOL *lpResult) override;
    HRESULT getAttributeField(IPlayListChapter *chapter, BSTR strKey,
                              IKWBField **lpResult) override;
    HRESULT buildLinkMovieChapter(IPlayListBook *book, IPlayListChapter *chapter,
                                  IKWBRecord *recordNewRow, BSTR strFolder, BSTR strAuthor,
                                  BSTR strGenre, GatherType gatherX, GatherType gatherY,
                                  ListNamingMethod namingMethod, VARIANT_BOOL *lpResult) override;
    HRESULT getListDataBook(IPlayListBook *varBook, IPlayListBook **lpResult) override;
    HRESULT getListTargetBook(IPlayListBook *varBook, IPlayListBook **lpResult) override;
    HRESULT isUpRow(IPlayListBook *varBook, LONG nIndex, VARIANT_BOOL *lpResult) override;
    HRESULT upRow(IPlayListBook *varBook, LONG nIndex, VARIANT_BOOL *lpResult) override;
    HRESULT isDownRow(IPlayListBook *varBook, LONG nIndex, VARIANT_BOOL *lpResult) override;
    HRESULT downRow(IPlayListBook *varBook, LONG nIndex, VARIANT_BOOL *lpResult) override;
    HRESULT moveRow(IPlayListBook *varBook, _VJPLRowMoveParameter *varParameter, LONG nInsert,
                    VARIANT_BOOL *lpResult) override;
    HRESULT deleteRow(IPlayListBook *varBook, LONG nIndex, VARIANT_BOOL *lpResult) override;
    HRESULT addRow(IPlayListBook *varDestBook, LONG nIndex, IPlayListBook *varSourceBook,
                   VARIANT_BOOL *lpResult) override;
    HRESULT insertBeforeRow(IPlayListBook *varDestBook, LONG nIndex, IPlayListBook *varSourceBook,
                            LONG nRefIndex, VARIANT_BOOL *lpResult) override;
    HRESULT getRowCount(IPlayListBook *varBook, LONG *lpResult) override;

  private:
    HRESULT moveOneRow(IPlayListBook *book, LONG index, bool up, VARIANT_BOOL *result);
    HRESULT copyRow(IPlayListBook *destination, LONG index, IPlayListBook *source, LONG refIndex,
                    VARIANT_BOOL *result);
};

} // namespace kiv::vj
