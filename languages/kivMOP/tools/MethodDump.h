// One line of text per MOP method object, written through the public
// interfaces only: what mopdump prints, and what the tests compare.
//
//   load destination="" context="PlayList" targets=null parameters=["0"]
//   connection destination="_default" tagID="" ServiceName="VJOUT" ...
//
// Texts are quoted with \" \\ \n \r \t escaped; lists print as [..],
// absent lists and parameters as null.
#pragma once

#include "kivMOP.h"

#include <string>

namespace kiv::mop {

// The kind of a method by the interface it answers (tested in the player's
// order), its destination, and its fields.
std::string describeMethod(IDispatch *method);

// "result=<true|false> parsed=<..> version=\"..\" methods=<count|none>", then
// one line "<index>: <method>" per method.
std::string describeParser(_MOPParser *parser, VARIANT_BOOL result);

} // namespace kiv::mop
