/*
 * host_buffer.h - the record of the host's sample buffer object "buffer~".
 *
 * A buffer~ object is bound to its name: gensym(name)->s_thing is the buffer, and
 * object_classname(thing) == gensym("buffer~") tells that it is one. A reader in another thread
 * loads the binding atomically (__atomic_load_n(&name->s_thing, __ATOMIC_ACQUIRE)): a new
 * buffer~ publishes it with a release store once its fields are set, and its delete clears it
 * with a compare-and-swap (a binding made since by another buffer~ stays). Readers raise b_inuse
 * before they test b_valid and read b_samples, and lower it when done; the buffer replaces its
 * samples only after clearing b_valid and waiting for b_inuse to reach 0. C++ readers do all
 * three through one t_buffer_use scope (below), whose orderings are the protocol's: the raise
 * and the test of b_valid are sequentially consistent, as are the buffer's clear of b_valid and
 * its wait for b_inuse, so of a reader and a replacement one always sees the other; the buffer's
 * store of 1 publishes the new fields, which a reader that saw it may then read plainly.
 *
 * Deleting a buffer~ clears b_valid, waits for b_inuse to reach 0, unbinds the name and frees
 * the samples; the host releases the record itself only after the signal vector running at
 * that moment has ended. A perform routine that keeps a buffer pointer therefore reads it only
 * while the name still binds it (name->s_thing == the buffer, tested in that vector): then it
 * never touches a released record.
 *
 * Box: "buffer~ <name> [file]". Messages: "read <file>" (any sound file libsndfile reads),
 * "clear" (no frames), "dblclick" (posts a one-line summary; found through getfn, call it as
 * void (*)(t_object *) with the buffer's object).
 */
#ifndef ZHOST_HOST_BUFFER_H
#define ZHOST_HOST_BUFFER_H

#include "host_api.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _buffer {
  t_object b_obj;
  t_symbol *b_name;         /* the name the buffer is bound to */
  long b_valid;             /* non-zero when b_samples may be read */
  float *b_samples;         /* b_frames * b_nchans interleaved samples */
  long b_frames;            /* frames (samples per channel) */
  long b_nchans;            /* channels */
  float b_sr;               /* sample rate in Hz */
  volatile int32_t b_inuse; /* readers at work, changed only by atomic adds */
} t_buffer;

#ifdef __cplusplus
}

// A reader's use of a buffer~ as a scope: made, it raises b_inuse; valid() tells whether the
// samples may be read (until the scope ends); on every way out the scope lowers b_inuse again.
class t_buffer_use {
 public:
  explicit t_buffer_use(t_buffer *b) : b_(b) {
    __atomic_add_fetch(&b_->b_inuse, 1, __ATOMIC_SEQ_CST);
  }
  ~t_buffer_use() { __atomic_sub_fetch(&b_->b_inuse, 1, __ATOMIC_SEQ_CST); }
  t_buffer_use(const t_buffer_use &) = delete;
  t_buffer_use &operator=(const t_buffer_use &) = delete;
  bool valid() const { return __atomic_load_n(&b_->b_valid, __ATOMIC_SEQ_CST) != 0; }

 private:
  t_buffer *b_;
};
#endif

#endif
