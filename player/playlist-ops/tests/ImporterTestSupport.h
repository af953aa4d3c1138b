// Media files the importer tests make for themselves, and a window-less
// double of an import's windows.
#pragma once

#include "playlistops/PlayListImporter.h"
#include "templates/MoviePageBuilder.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace importertest {

// An uncompressed SWF movie of width x height pixels with one frame.
std::string swfMovie(int width, int height);
// An FLV video of one Sorenson H.263 key frame of width x height pixels.
std::string flvVideo(int width, int height);

// A silent sink that asks for a cancel at its n-th isCancelled (never for 0).
class ScriptedProgress : public CNullProgressDlg {
  public:
    explicit ScriptedProgress(int cancelAt, int *asked = nullptr)
        : m_cancelAt(cancelAt), m_asked(asked) {}
    bool isCancelled() override {
        ++m_calls;
        if (m_asked)
            *m_asked = m_calls;
        return m_cancelAt > 0 && m_calls >= m_cancelAt;
    }
    int stepIt() override {
        ++steps;
        return CNullProgressDlg::stepIt();
    }
    int steps = 0;

  private:
    int m_cancelAt;
    int *m_asked;
    int m_calls = 0;
};

class WindowsDouble : public CPlayListImporterWindowsInterface {
  public:
    bool getOpenFileNames(const FileDialogRequest &request,
                          std::vector<std::string> &names) override {
        requests.push_back(request);
        if (!dialogAccepted)
            return false;
        names = dialogNames;
        return true;
    }
    void showMessage(std::string_view text) override { messages.emplace_back(text); }
    std::unique_ptr<CProgressUI> createProgress(bool large) override {
        progressSizes.push_back(large);
        return std::make_unique<ScriptedProgress>(cancelAt, &cancelQuestions);
    }
    std::unique_ptr<CMoviePageBuilder> createMoviePageBuilder(std::string_view extension) override;

    bool dialogAccepted = true;
    std::vector<std::string> dialogNames;
    std::vector<FileDialogRequest> requests;
    std::vector<std::string> messages;
    std::vector<bool> progressSizes;
    int cancelAt = 0;
    int cancelQuestions = 0;
    // Extensions that have a page builder; the double's page names the
    // movie, and the movie goes into the page's companion folder.
    std::vector<std::string> pageExtensions;
};

} // namespace importertest
