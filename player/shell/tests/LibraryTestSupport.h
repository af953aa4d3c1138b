// A data folder with books of the four list types for the tests of the
// application object's library set-up.
#pragma once

#include "AppTestSupport.h"

#include "kivVJ.h"
#include "kivcom/comptr.h"

#include <string>
#include <vector>

namespace lumoratest {

// The debug lines initLibrary wrote, by their labels ("call", "1", ...).
std::vector<std::string> initLibraryLabels();

// The sample data's list folders and my lists below the data folder, a
// profile naming the my lists (unless `withMyLists` is false) and the
// thumbnail sizes, the record database, the recording logger and the
// playlist-set manager.
class LibraryFixture : public AppFixture {
  protected:
    void prepare(bool withMyLists = true, const std::string &moreProfile = {});

    // Tag names of the books of a shelf, in order.
    std::vector<std::string> bookTags(IPlayListLibrary *library, const std::string &stack,
                                      const std::string &shelf) const;
    kiv::com::ComPtr<IPlayListShelf> shelf(IPlayListLibrary *library, const std::string &stack,
                                           const std::string &shelf) const;

  private:
    // SWF thumbnails are drawn by the renderer's test double, not by a Flash runtime.
    kiv::test::ScopedEnv m_renderer{"KIV_FLASH_RENDERER", "fake"};
};

} // namespace lumoratest
