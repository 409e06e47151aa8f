// zorvandescriptor~: the plan of a build, asked of an object by its own command-line tool before
// any sample is read. Plain data, so that the caller needs nothing of the object but this header:
//
//   zd_plan_query q;
//   q.rate = 48000;        // the sound's rate (from its header)
//   object_method_imp(x, gensym("plan"), &q, nullptr, ...);   // x: a zorvandescriptor~
//   if (!q.accepted) ... q.refusal ...
//
// The object answers for its attributes and selection as they are (or, where q.descriptors is
// given, for that selection in place of its own), at q.rate: whether a build there is accepted
// (every ceiling checked, nothing sized), the one line it refuses with, and the input samples
// the first frame needs. The object's own build and settings are not touched, so an object made
// without descriptors (which builds nothing) answers for a selection without building it.
#ifndef ZORVANDESCRIPTOR_ZD_PLAN_QUERY_H
#define ZORVANDESCRIPTOR_ZD_PLAN_QUERY_H

#include "host_api.h"

struct zd_plan_query {
  double rate = 0;                      // in: the input rate in Hz
  const t_atom *descriptors = nullptr;  // in: a selection (descriptor names) to plan instead
  long num_descriptors = 0;             //     of the object's; null for the object's own
  int accepted = 0;                     // out: 1 when a build at `rate` is accepted
  double analysis_rate = 0;             // out: the rate the analysis runs at
  long window = 0;                      // out: the window at the analysis rate, odd (samples)
  long long first_frame = 0;  // out: input samples, in whole hops of HopSize, of the first frame
  char refusal[1024] = {0};   // out: the refusal, one line (empty when accepted)
};

#endif
