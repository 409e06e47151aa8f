// The passage of a buffer~ that the analyser's "analyzebuffer" analyses, from the message's
// offset and duration in ms: the one rounding the object and its command share, so that the
// command names the passage's first frame without repeating it.
#ifndef ZORVANDESCRIPTOR_PASSAGE_H
#define ZORVANDESCRIPTOR_PASSAGE_H

struct zd_passage {
  float offset_ms = 0, duration_ms = 0;  // the message's arguments
  float rate = 0;                        // the buffer~'s rate
  long frames = 0;                       // the buffer~'s frames
  long start = 0, length = 0;            // answer: the passage's first frame and its frames
  long asked = 0;  // answer: the frames duration_ms names (0: none, or less than one frame)
};

// Fills p's start, length and asked from its other fields. Offsets and durations stay in
// floating point until they are known to lie in the buffer. The product and the division are
// single precision: 5970 ms at 44100 Hz is frame 263277 (the product rounds to 263276992, which
// divided in double would give 263276).
inline void zd_passage_frames(zd_passage *p) {
  auto to_frames = [](float ms, float rate, long limit) -> long {
    const float v = ms * rate / 1000.0f;
    if (!(v > 0)) return 0;
    if (static_cast<double>(v) >= static_cast<double>(limit)) return limit;
    return static_cast<long>(v);
  };
  const long frames = p->frames > 0 ? p->frames : 0;
  p->start = to_frames(p->offset_ms, p->rate, frames);
  p->length = p->asked = to_frames(p->duration_ms, p->rate, frames);
  if (p->length <= 0 || p->length > frames - p->start) p->length = frames - p->start;
}

#endif
