// Builds the MOP text a take sends to the player from rows of a document:
// a RepeatEffect document's rows as one effect setting, or one PlayList row
// as a movie load with the link-movie, effect and effect-slot settings kept
// for that row. Values go in as they stand, unescaped: a value may carry
// markup meant for the player.
#pragma once

#include "CueforgeWindow.h"

#include <string>

namespace cueforge {

class DocumentTemplate;
class PlayListDocument;

class MOMLBuilder {
  public:
    // Looks the keyword positions up once in the types' keyword lists.
    explicit MOMLBuilder(const DocumentTemplate &documentTemplate);

    // Whether the document with this selection (null: every row) can be
    // taken.
    bool isUsing(PlayListDocument *document, const Selection *selection) const;
    // The MOP text of the take; empty when the selection is missing or the
    // type cannot be taken.
    std::string generateMOML(int sendTarget, PlayListDocument *document,
                             const Selection *selection) const;

  private:
    std::string repeatEffectText(int sendTarget, PlayListDocument &document,
                                 const Selection &selection) const;
    std::string playListText(PlayListDocument &document, LONG row) const;

    int m_effectName = -1;
    int m_effectValue = -1;
    int m_effectCount = -1;
    int m_fileName = -1;
    int m_frameLabel = -1;
};

} // namespace cueforge
