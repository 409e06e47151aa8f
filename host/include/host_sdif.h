/*
 * host_sdif.h - the records of the SDIF-buffer object, which holds SDIF frames in memory.
 *
 * The symbol "##SDIF-buffer-lookup" has as its bound value (s_thing) a function of type
 * t_sdif_buffer_lookup_fn that maps the symbol of an SDIF-buffer's name to its record, or NULL.
 * The binding exists from the moment the first SDIF-buffer object is created.
 * A buffer's frame lookup (t_sdif_buffer, field sb_lookup) takes the buffer, a mode and a time
 * in seconds: mode > 0 gives the first frame at or after the time, mode < 0 the last frame at
 * or before it, mode 0 a frame at exactly that time; NULL when there is none.
 *
 * A reader in another thread (an audio thread) raises sb_inuse with a sequentially consistent
 * atomic add (OSAtomicIncrement32, platform/atomics/OSAtomic.h) before it calls sb_lookup, walks
 * only the frames the lookups returned and their f_prev/f_next links, and lowers sb_inuse again
 * (OSAtomicDecrement32) when done; C++ readers do both through one t_sdif_buffer_use scope
 * (below). The buffer never changes a frame list that a lookup can return: "read", "clear" and
 * deleting the buffer build the new list aside, publish it (sb_first, sb_last, sb_nframes,
 * atomic stores), then wait for sb_inuse to reach 0 and only then free the old frames. The
 * waiting is done by the thread that changes the buffer, never by a reader. Deleting the
 * buffer publishes an empty list; the host releases the record itself only after the signal
 * vector running at that moment has ended.
 *
 * Box: "SDIF-buffer <name> [textfile]". Messages: "read <textfile>", "clear".
 * Text file: one item per line, '#' starts a comment.
 *     frame <time in s> [stream id]
 *     matrix <type, four characters> <rows> <columns> [float32|float64]
 *     <values, row by row, any number per line, rows * columns in all>
 * Frames may come in any order; they are kept sorted by time.
 */
#ifndef ZHOST_HOST_SDIF_H
#define ZHOST_HOST_SDIF_H

#include <stddef.h>
#include "host_api.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { SDIF_FLOAT32 = 4, SDIF_FLOAT64 = 8 };

typedef struct _sdif_matrix {
  char m_type[4];              /*  0: matrix type, e.g. '1','P','S','O' */
  int32_t m_pad;               /*  4 */
  int64_t m_datatype;          /*  8: SDIF_FLOAT32 or SDIF_FLOAT64 */
  int64_t m_rows;              /* 16 */
  int64_t m_columns;           /* 24 */
  void *m_data;                /* 32: rows * columns values, row by row */
  struct _sdif_matrix *m_next; /* 40: next matrix of the frame, NULL at the last */
} t_sdif_matrix;

typedef struct _sdif_frame {
  char f_type[4];             /*  0: frame type */
  int32_t f_stream;           /*  4: stream id */
  int64_t f_nmatrices;        /*  8 */
  double f_time;              /* 16: time in seconds */
  int64_t f_index;            /* 24: position in the buffer, from 0 */
  void *f_owner;              /* 32: the SDIF-buffer */
  t_sdif_matrix *f_matrices;  /* 40: first matrix, NULL when none */
  struct _sdif_frame *f_prev; /* 48: previous frame in time, NULL at the first */
  struct _sdif_frame *f_next; /* 56: next frame in time, NULL at the last */
} t_sdif_frame;

struct _sdif_buffer;
typedef t_sdif_frame *(*t_sdif_frame_lookup_fn)(struct _sdif_buffer *b, int mode, double time);

typedef struct _sdif_buffer {
  t_object sb_obj;                  /*  0 */
  t_symbol *sb_name;                /* 16 */
  int64_t sb_nframes;               /* 24 */
  t_sdif_frame *sb_first;           /* 32 */
  t_sdif_frame *sb_last;            /* 40 */
  t_sdif_frame_lookup_fn sb_lookup; /* 48: frame lookup */
  volatile int32_t sb_inuse;        /* 56: readers at work, changed only by atomic adds */
} t_sdif_buffer;

typedef t_sdif_buffer *(*t_sdif_buffer_lookup_fn)(t_symbol *name);

#ifdef __cplusplus
static_assert(offsetof(t_sdif_buffer, sb_lookup) == 48, "SDIF-buffer lookup at 48");
static_assert(offsetof(t_sdif_buffer, sb_inuse) == 56, "SDIF-buffer in-use count at 56");
static_assert(offsetof(t_sdif_frame, f_time) == 16, "frame time at 16");
static_assert(offsetof(t_sdif_frame, f_matrices) == 40, "first matrix at 40");
static_assert(offsetof(t_sdif_frame, f_prev) == 48, "previous frame at 48");
static_assert(offsetof(t_sdif_frame, f_next) == 56, "next frame at 56");
static_assert(offsetof(t_sdif_matrix, m_type) == 0, "matrix type at 0");
static_assert(offsetof(t_sdif_matrix, m_datatype) == 8, "data type at 8");
static_assert(offsetof(t_sdif_matrix, m_data) == 32, "values at 32");
static_assert(offsetof(t_sdif_matrix, m_next) == 40, "next matrix at 40");
#else
_Static_assert(offsetof(t_sdif_buffer, sb_lookup) == 48, "SDIF-buffer lookup at 48");
_Static_assert(offsetof(t_sdif_buffer, sb_inuse) == 56, "SDIF-buffer in-use count at 56");
_Static_assert(offsetof(t_sdif_frame, f_time) == 16, "frame time at 16");
_Static_assert(offsetof(t_sdif_frame, f_matrices) == 40, "first matrix at 40");
_Static_assert(offsetof(t_sdif_frame, f_prev) == 48, "previous frame at 48");
_Static_assert(offsetof(t_sdif_frame, f_next) == 56, "next frame at 56");
_Static_assert(offsetof(t_sdif_matrix, m_datatype) == 8, "data type at 8");
_Static_assert(offsetof(t_sdif_matrix, m_data) == 32, "values at 32");
_Static_assert(offsetof(t_sdif_matrix, m_next) == 40, "next matrix at 40");
#endif

#ifdef __cplusplus
}

// A reader's use of an SDIF-buffer as a scope: made, it raises sb_inuse; while it lasts the
// buffer frees none of the frames its lookup can return; on every way out it lowers sb_inuse.
class t_sdif_buffer_use {
 public:
  explicit t_sdif_buffer_use(t_sdif_buffer *b) : b_(b) {
    __atomic_add_fetch(&b_->sb_inuse, 1, __ATOMIC_SEQ_CST);
  }
  ~t_sdif_buffer_use() { __atomic_sub_fetch(&b_->sb_inuse, 1, __ATOMIC_SEQ_CST); }
  t_sdif_buffer_use(const t_sdif_buffer_use &) = delete;
  t_sdif_buffer_use &operator=(const t_sdif_buffer_use &) = delete;

 private:
  t_sdif_buffer *b_;
};
#endif

#endif
