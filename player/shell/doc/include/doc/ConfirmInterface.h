// The question the document asks the operator before a reset or at exit:
// an information message with OK and Cancel. The main frame answers it with
// a message box; tests give a double.
#pragma once

#include <string>

class CConfirmInterface {
  public:
    virtual ~CConfirmInterface() = default;
    // Shows the text; true when OK was chosen.
    virtual bool confirm(const std::string &text) = 0;
};
