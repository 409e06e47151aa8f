// The passage of a buffer~ that "analyzebuffer" analyses, as the object's host-only method
// "passage" answers it: object_method(x, gensym("passage"), &p) fills start and length from
// the other fields, so that a caller can name the passage's first frame without repeating the
// object's rounding.
#ifndef ZD_PASSAGE_H
#define ZD_PASSAGE_H

struct zd_passage {
  float offset_ms = 0, duration_ms = 0;  // the message's arguments
  float rate = 0;                        // the buffer~'s rate
  long frames = 0;                       // the buffer~'s frames
  long start = 0, length = 0;            // answer: the passage's first frame and its frames
  long asked = 0;  // answer: the frames duration_ms names (0: none, or less than one frame)
};

#endif
