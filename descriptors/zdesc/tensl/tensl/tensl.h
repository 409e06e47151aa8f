// The matrix toolkit: containers, views, expressions, numerical routines and FIR design.
#ifndef TENSL_TENSL_H
#define TENSL_TENSL_H

#include "tensl/tensl_error.h"
#include "tensl/tensl_storage.h"
#include "tensl/tensl_expression.h"
#include "tensl/tensl_dense_vector"
#include "tensl/tensl_matrix.h"
#include "tensl/tensl_functions.h"
#include "tensl/tensl_mldivide.h"
#include "tensl/sig_proc/tensl_expint.h"
#include "tensl/sig_proc/tensl_sineint.h"
#include "tensl/sig_proc/tensl_firls"

#endif
