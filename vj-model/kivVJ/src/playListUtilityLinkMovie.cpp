// The link-movie chapter builder of the playlist utility. Not built yet: it
// answers E_NOTIMPL.
#include "playListUtility.h"

namespace kiv::vj {

HRESULT playListUtility::buildLinkMovieChapter(IPlayListBook *, IPlayListChapter *, IKWBRecord *,
                                               BSTR, BSTR, BSTR, GatherType, GatherType,
                                               ListNamingMethod, VARIANT_BOOL *) {
    return E_NOTIMPL;
}

} // namespace kiv::vj
