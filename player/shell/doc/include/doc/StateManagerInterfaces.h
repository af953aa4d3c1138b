// The two managers a session command reaches besides the stored MOP state:
// the command states of the switchable windows and add-ins, and the page
// states. Each loads and saves one numbered file.
#pragma once

class CCommandStateInterface {
  public:
    virtual ~CCommandStateInterface() = default;
    // Command-state file 1 (recent) or 2 to 13 (users 1 to 12).
    virtual void loadCommandState(int index) = 0;
    virtual void saveCommandState(int index) = 0;
};

class CPageStateInterface {
  public:
    virtual ~CPageStateInterface() = default;
    // Page-state file 0 to 11 (users 1 to 12).
    virtual void loadPageState(int index) = 0;
    virtual void savePageState(int index) = 0;
};
