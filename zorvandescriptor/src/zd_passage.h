// The passage of a buffer~ that "analyzebuffer" analyses: the public header's rounding, which
// the command shares.
#ifndef ZD_PASSAGE_H
#define ZD_PASSAGE_H

#include "zorvandescriptor/passage.h"

#endif
