#include "msxml/msxml.h"
#include <gtest/gtest.h>
TEST(Msxml, Placeholder) {}
