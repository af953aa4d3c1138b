// The component runtime, all of it: include this.
#pragma once

#include "kivcom/comptr.h"
#include "kivcom/interfaces.h"
#include "kivcom/object.h"
#include "kivcom/registry.h"
#include "kivcom/types.h"
