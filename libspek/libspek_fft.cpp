// Plan entries, shared pools, plan lists, caches and the three transforms.
#include "libspek/libspek.h"
#include "libspek/libspek_plans.h"
#include "libspek/netlib/netlib.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "platform/simd/simd.h"
#if ZORVAN_SSE2()
#include <emmintrin.h>
#endif

namespace libspek_implementation {

namespace {

// dst[2k] = re[k] * s, dst[2k + 1] = im[k] * s: the scaling of both split parts
// and their interleaving in one pass, with the same products.
void interleave_scaled(const double* __restrict re, const double* __restrict im, double s,
                       double* __restrict dst, std::size_t n) {
  // The vector loop takes two pairs at a time and the scalar loop takes what remains: with n = 5
  // the first handles k = 0 to 3 and the second k = 4. Without SSE2 the scalar loop does all the
  // work.
  std::size_t k = 0;
#if ZORVAN_SSE2()
  const __m128d vs = _mm_set1_pd(s);
  for (; k + 2 <= n; k += 2) {
    const __m128d r = _mm_mul_pd(_mm_loadu_pd(re + k), vs);
    const __m128d i = _mm_mul_pd(_mm_loadu_pd(im + k), vs);
    // With r = (r0, r1) and i = (i0, i1), unpacklo gives (r0, i0) and unpackhi gives (r1, i1),
    // which is the interleaved order of dst. The unaligned loads and stores put no alignment
    // demand on the caller's arrays.
    _mm_storeu_pd(dst + 2 * k, _mm_unpacklo_pd(r, i));
    _mm_storeu_pd(dst + 2 * k + 2, _mm_unpackhi_pd(r, i));
  }
#endif
  for (; k < n; ++k) {
    dst[2 * k] = re[k] * s;
    dst[2 * k + 1] = im[k] * s;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Split-radix entries.

template <typename T, typename Base> SrxInfo<T, Base>::SrxInfo(int n) : size(n) {
  // The work area points back to its entry, because give_back receives just the work area and has
  // to find the entry whose count it lowers.
  info.entry = this;
  const std::size_t nn = n > 0 ? std::size_t(n) : 0;
  // For n = 1024 this makes 32 + 12 = 44 ints and 2058 table values. A negative n is treated as 0
  // so that the lengths stay small and positive.
  const std::size_t ipLen = std::size_t(std::sqrt(double(nn))) + 12;
  const std::size_t wLen = 2 * nn + 10;
  ip = new int[ipLen];
  // The destructor does not run for an object whose constructor throws, so ip has to be released
  // here when the second allocation fails.
  try {
    w = new T[wLen];
  } catch (...) {
    delete[] ip;
    throw;
  }
  std::memset(ip, 0, ipLen * sizeof(int));
  std::memset(static_cast<void*>(w), 0, wLen * sizeof(T));
  ip[0] = n / 2;
  ip[1] = 1;
  makewt<T>(n / 2, ip, w);
  // Both tables share w: the one from makewt starts at w and the one from makect starts n / 2
  // elements later, so the two calls must agree on that offset.
  makect<T>(n, ip, w + n / 2);
}

template <typename T, typename Base> SrxInfo<T, Base>::~SrxInfo() {
  delete[] ip;
  delete[] w;
  uses = 0;
}

// ---------------------------------------------------------------------------
// Platform FFT entries.

template <typename T, typename Base> MacFFTInfo<T, Base>::MacFFTInfo(int n) : size(n) {
  // Adds one for each halving of n down to 1, which is the base-2 logarithm for a power of two: n
  // = 1024 runs h = 512, 256, ..., 1 and counts 10. The setup is made for at least 2 (four
  // points); a vDSP setup also serves transforms shorter than the one it was made for.
  for (int h = n / 2; h > 0; h /= 2) ++log2n;
  setup = SplitTraits<T>::create(log2n > 2 ? log2n : 2);
  if (!setup) throw std::bad_alloc();
  try {
    Info* i = make_info();
    // Two clean-up levels: the inner one frees a work area that could not be stored in infos, the
    // outer one destroys the setup, since the destructor will not run after a throw from here.
    try {
      infos.push_back(i);
    } catch (...) {
      std::free(i->split.realp);
      delete i;
      throw;
    }
  } catch (...) {
    SplitTraits<T>::destroy(setup);
    throw;
  }
}

template <typename T, typename Base> MacFFTInfo<T, Base>::~MacFFTInfo() {
  for (Info* i : infos) {
    std::free(i->split.realp);  // one block holds both parts
    delete i;
  }
  infos.clear();
  if (setup) SplitTraits<T>::destroy(setup);
  uses = 0;
}

template <typename T, typename Base>
typename MacFFTInfo<T, Base>::Info* MacFFTInfo<T, Base>::make_info() {
  // One allocation holds both split parts, realp at its start and imagp len elements later, so
  // realp is the pointer to free. The length is at least 1 so that size 0 does not ask malloc for
  // zero bytes, where a null result would not mean failure.
  const std::size_t len = size > 0 ? std::size_t(size) : 1;
  T* block = static_cast<T*>(std::malloc(2 * len * sizeof(T)));
  if (!block) throw std::bad_alloc();
  // The non-throwing new lets the block be freed before the failure is reported as bad_alloc.
  Info* i = new (std::nothrow) Info;
  if (!i) {
    std::free(block);
    throw std::bad_alloc();
  }
  i->entry = this;
  i->split.realp = block;
  i->split.imagp = block + len;
  return i;
}

// Hands out the first idle work area and adds a new one when all are busy, so infos grows to the
// largest number held at the same time. It takes no lock itself: the pool calls it with the entry
// locked, and a plan list serves one thread at a time. It leaves uses alone, so a caller that
// raised the count must lower it again if this throws.
template <typename T, typename Base>
typename MacFFTInfo<T, Base>::Info* MacFFTInfo<T, Base>::take() {
  for (Info* i : infos) {
    if (!i->busy) {
      i->busy = true;
      return i;
    }
  }
  Info* i = make_info();
  try {
    infos.push_back(i);
  } catch (...) {
    std::free(i->split.realp);
    delete i;
    throw;
  }
  i->busy = true;
  return i;
}

// Splits the interleaved input into the work area, transforms there and interleaves the result
// into the other array. The whole input is copied before any output is written, which is what
// allows time and freq to be the same array.
template <typename T, typename Base>
int MacFFTInfo<T, Base>::complexdft(T* time, T* freq, int dir, Info* info) {
  if constexpr (std::is_same<T, double>::value) {
    if (dir != 1 && dir != -1) return 0;
    const vDSP_Length n = size > 0 ? vDSP_Length(size) : 0;
    DSPDoubleSplitComplex* sp = &info->split;
    if (dir == 1) {
      // The stride of 2 counts doubles, so it steps from one (re, im) pair to the next.
      vDSP_ctozD(reinterpret_cast<const DSPDoubleComplex*>(time), 2, sp, 1, n);
      vDSP_fft_zipD(setup, sp, 1, log2n, FFT_FORWARD);
      vDSP_ztocD(sp, 1, reinterpret_cast<DSPDoubleComplex*>(freq), 2, n);
    } else {
      vDSP_ctozD(reinterpret_cast<const DSPDoubleComplex*>(freq), 2, sp, 1, n);
      vDSP_fft_zipD(setup, sp, 1, log2n, FFT_INVERSE);
      // The vDSP inverse is unscaled, so both parts are multiplied by 1/n, for example 0.125 for n
      // = 8. The test keeps size 0 from dividing by zero.
      if (n > 0) {
        const double s = 1.0 / double(n);
        vDSP_vsmulD(sp->realp, 1, &s, sp->realp, 1, n);
        vDSP_vsmulD(sp->imagp, 1, &s, sp->imagp, 1, n);
      }
      vDSP_ztocD(sp, 1, reinterpret_cast<DSPDoubleComplex*>(time), 2, n);
    }
    return 1;
  } else {
    (void)time;
    (void)freq;
    (void)dir;
    (void)info;
    return 0;  // there is no single-precision transform
  }
}

// ---------------------------------------------------------------------------
// FFTPACK entries.

template <typename T, typename Base> NetLibInfo<T, Base>::Info::~Info() {
  delete[] ifac_c;
  delete[] wsave_c;
  delete[] ifac_r;
  delete[] wsave_r;
}

template <typename T, typename Base> NetLibInfo<T, Base>::~NetLibInfo() {
  for (Info* i : infos) delete i;
  infos.clear();
  uses = 0;
}

// Works like the platform version, but a new work area also gets its own real and complex tables.
// FFTPACK uses part of wsave as scratch during a transform, so two transforms running at once must
// not share one.
template <typename T, typename Base>
typename NetLibInfo<T, Base>::Info* NetLibInfo<T, Base>::take() {
  for (Info* i : infos) {
    if (!i->busy) {
      i->busy = true;
      return i;
    }
  }
  // The unique_ptr owns the work area until it is stored in infos, so a throw from the table
  // set-up or from push_back frees it.
  std::unique_ptr<Info> i(new Info);
  i->entry = this;
  netlib::dffti<T>(size, i->wsave_r, i->ifac_r);
  netlib::zffti<T>(size, i->wsave_c, i->ifac_c);
  infos.push_back(i.get());
  i->busy = true;
  return i.release();
}

// ---------------------------------------------------------------------------
// Shared pools.

template <template <typename, typename> class B, typename T>
typename fft_global_info<B, T>::info_type* fft_global_info<B, T>::alloc(int n) {
  pthread_mutex_lock(&mutex);
  entry_type* found = nullptr;
  try {
    for (entry_type* e : entries) {
      if (e->size == n && e->valid) {
        e->lock();
        // The check before the lock just skips unsuitable entries; the one made under the entry
        // lock decides.
        if (e->valid) {
          found = e;
          break;
        }
        e->unlock();
      }
    }
    if (!found) {
      // Built while the pool mutex is held, so two threads asking for the same new size cannot
      // both add an entry. The new entry is locked as well, so both ways of finding one reach the
      // code below in the same state.
      std::unique_ptr<entry_type> fresh(new entry_type(n));
      entries.push_front(fresh.get());
      found = fresh.release();
      found->lock();
    }
  } catch (...) {
    pthread_mutex_unlock(&mutex);
    throw;
  }
  // The count goes up before the pool mutex is released. From then on release() sees the entry in
  // use and does not delete it, even though its work area has not been taken yet.
  ++found->uses;
  // take() may allocate and compute tables, so it runs under the entry lock alone, without this
  // thread holding the pool mutex.
  pthread_mutex_unlock(&mutex);
  info_type* info;
  try {
    info = found->take();
  } catch (...) {
    // Undoes the count for a work area that was not handed out. The entry stays in the pool and a
    // later alloc can try it again.
    --found->uses;
    found->unlock();
    throw;
  }
  found->unlock();
  return info;
}

template <template <typename, typename> class B, typename T>
void fft_global_info<B, T>::give_back(info_type* info) {
  // Needs the entry lock but not the pool mutex. The count and the busy flag change under one
  // lock, so release(), which reads uses under the same lock, cannot delete the entry between the
  // two steps. An invalidated entry whose count reaches 0 is not deleted here; the next release()
  // does that.
  entry_type* e = info->entry;
  e->lock();
  --e->uses;
  if constexpr (entry_type::has_busy) info->busy = false;
  e->unlock();
}

// Marks every entry invalid and deletes those not in use. If a cache holds a work area of size
// 1024, that entry stays listed but alloc(1024) passes over it and builds a new one; a release()
// after the cache lets go deletes the old entry.
template <template <typename, typename> class B, typename T> void fft_global_info<B, T>::release() {
  pthread_mutex_lock(&mutex);
  for (auto it = entries.begin(); it != entries.end();) {
    entry_type* e = *it;
    e->lock();
    e->valid = false;
    e->unlock();
    e->lock();
    // The pool mutex is still held, so alloc cannot raise the count between this read and the
    // delete.
    const int uses = e->uses;
    e->unlock();
    if (uses == 0) {
      delete e;
      it = entries.erase(it);
    } else {
      ++it;
    }
  }
  pthread_mutex_unlock(&mutex);
}

// Tear-down at unload or exit: one pass, no waiting. Entries still held (a cache
// never freed, a transform still running elsewhere) stay allocated, and so does
// the mutex that their holders may still reach.
template <template <typename, typename> class B, typename T>
fft_global_info<B, T>::~fft_global_info() {
  release();
  if (entries.empty()) pthread_mutex_destroy(&mutex);
}

// Counts invalidated entries too, as long as they are still held and therefore still listed.
template <template <typename, typename> class B, typename T>
int fft_global_info<B, T>::entry_count() {
  pthread_mutex_lock(&mutex);
  const int c = int(entries.size());
  pthread_mutex_unlock(&mutex);
  return c;
}

// Looks up a valid entry without creating one and without raising uses, so the pointer holds only
// until a release() deletes the entry.
template <template <typename, typename> class B, typename T>
typename fft_global_info<B, T>::entry_type* fft_global_info<B, T>::peek(int n) {
  pthread_mutex_lock(&mutex);
  entry_type* found = nullptr;
  for (entry_type* e : entries) {
    if (e->size == n && e->valid) {
      found = e;
      break;
    }
  }
  pthread_mutex_unlock(&mutex);
  return found;
}

// The six pools, set up in this order and torn down in the reverse order.
fft_global_info<SrxInfo, float> _fft_global_srxinfo_f;
fft_global_info<SrxInfo, double> _fft_global_srxinfo_d;
fft_global_info<MacFFTInfo, float> _fft_global_macinfo_f;
fft_global_info<MacFFTInfo, double> _fft_global_macinfo_d;
fft_global_info<NetLibInfo, float> _fft_global_netlibinfo_f;
fft_global_info<NetLibInfo, double> _fft_global_netlibinfo_d;

// ---------------------------------------------------------------------------
// Plan lists.

namespace {

template <typename Entry> void destroy_sublist(std::list<Entry*>& sub) {
  for (Entry* e : sub) {
    e->valid = false;
    // An entry still in use would be a transform running on another thread
    // while its list is freed; it is left allocated rather than pulled away.
    if (e->uses == 0) delete e;
  }
  sub.clear();
}

// Takes a work area of a found entry (uses already raised) and gives it back.
template <typename Entry> void touch(Entry* e) {
  typename Entry::Info* i;
  try {
    i = e->take();
  } catch (...) {
    --e->uses;
    throw;
  }
  give_back(i);
}

// The list owns the entry once push_front succeeds; until then the unique_ptr does. The new entry
// is not counted as in use.
template <typename Entry> Entry* insert_new(std::list<Entry*>& sub, int n) {
  std::unique_ptr<Entry> e(new Entry(n));
  sub.push_front(e.get());
  return e.release();
}

}  // namespace

ListInfo::~ListInfo() {
  destroy_sublist(netlibinfo_d);
  destroy_sublist(netlibinfo_f);
  destroy_sublist(macinfo_d);
  destroy_sublist(macinfo_f);
  destroy_sublist(srxinfo_d);
  destroy_sublist(srxinfo_f);
}

// Adds the plans for one size to a list. With lookUp false it inserts without searching, which
// suits a new list filled with distinct sizes; with lookUp true an existing entry is reused, so
// extending a list twice by the same size adds no duplicate.
template <typename T, typename S, typename M, typename N>
void ListInfo::prealloc(int n, bool lookUp, S& srx, M& mac, N& net) {
  if (n < 1) return;
  // Split-radix tables.
  if (auto* e = lookUp ? find(srx, n) : nullptr)
    give_back(e->take());
  else
    insert_new(srx, n);
  // Platform FFT: make sure a free work area exists.
  if (auto* e = lookUp ? find(mac, n) : nullptr) {
    touch(e);
  } else {
    auto* fresh = insert_new(mac, n);
    // touch() expects a raised count, as find() leaves it, and insert_new does not raise it, so it
    // is done by hand here.
    ++fresh->uses;
    touch(fresh);
  }
  // The same test picks the plan in realfft and complexfft: 8 & 7 is 0 and stops here, while 12 &
  // 11 is 8 and goes on to FFTPACK.
  if ((n & (n - 1)) == 0) return;  // powers of two get no FFTPACK plan
  if (auto* e = lookUp ? find(net, n) : nullptr) {
    touch(e);
  } else {
    auto* fresh = insert_new(net, n);
    ++fresh->uses;
    touch(fresh);
  }
}

void ListInfo::prealloc_float(int n, bool lookUp) {
  prealloc<float>(n, lookUp, srxinfo_f, macinfo_f, netlibinfo_f);
}

void ListInfo::prealloc_double(int n, bool lookUp) {
  prealloc<double>(n, lookUp, srxinfo_d, macinfo_d, netlibinfo_d);
}

// ---------------------------------------------------------------------------
// Caches.

void cache_give_back(CacheInfo* c) {
  if (c->info) {
    switch (c->kind) {
      case mac_f:
        _fft_global_macinfo_f.give_back(static_cast<MacFFTInfo<float, GlobalBase>::Info*>(c->info));
        break;
      case mac_d:
        _fft_global_macinfo_d.give_back(
            static_cast<MacFFTInfo<double, GlobalBase>::Info*>(c->info));
        break;
      case netlib_f:
        _fft_global_netlibinfo_f.give_back(
            static_cast<NetLibInfo<float, GlobalBase>::Info*>(c->info));
        break;
      case netlib_d:
        _fft_global_netlibinfo_d.give_back(
            static_cast<NetLibInfo<double, GlobalBase>::Info*>(c->info));
        break;
      case srx_f:
        _fft_global_srxinfo_f.give_back(static_cast<SrxInfo<float, GlobalBase>::Info*>(c->info));
        break;
      case srx_d:
        _fft_global_srxinfo_d.give_back(static_cast<SrxInfo<double, GlobalBase>::Info*>(c->info));
        break;
      default: break;
    }
  }
  c->size = 0;
  c->info = nullptr;
}

namespace {

// Refill rule: keep the held work area when kind and size match, otherwise give
// it back and take one from the pool. A failed take leaves the cache empty.
template <typename Pool>
typename Pool::info_type* cache_refill(CacheInfo* c, int kind, int n, Pool& pool) {
  // A held work area is reused even after freemem() has invalidated its entry, because the raised
  // use count keeps that entry allocated. Alternating sizes 1024 and 1000 on one cache refills it
  // at each call, since both kind and size change.
  if (c->kind == kind && c->size == n && c->info)
    return static_cast<typename Pool::info_type*>(c->info);
  cache_give_back(c);
  typename Pool::info_type* info = pool.alloc(n);
  // The fields are set after alloc has succeeded. If it throws, the reset made by cache_give_back
  // stands and the next call starts from an empty cache.
  c->kind = kind;
  c->size = n;
  c->info = info;
  return info;
}

// Thrown inside a transform when its plan list lacks the size; caught there.
struct plan_missing {
  int n;
};

// Obtains a work area for size n from the handle, runs fn on it and gives it
// back as the handle kind requires. Every exception becomes the result 0.
template <typename Pool, typename Sub, typename Fn>
int with_plan(fft_list_s* handle, int n, int kind, Pool& pool, Sub ListInfo::*sub,
              Fn&& fn) noexcept {
  // A null handle borrows from the shared pool for one call, a cache keeps its work area after the
  // call, and a plan list lends one of its own. The work area types differ between pool and list,
  // so fn has to be generic.
  try {
    if (!handle) {
      auto* info = pool.alloc(n);
      const int r = fn(info);
      Pool::give_back(info);
      return r;
    }
    if (!handle->is_list) return fn(cache_refill(static_cast<CacheInfo*>(handle), kind, n, pool));
    // find() raises the use count of the entry it returns, so a failed take() has to lower it
    // again.
    auto* e = find(static_cast<ListInfo*>(handle)->*sub, n);
    if (!e) throw plan_missing{n};
    decltype(e->take()) info;
    try {
      info = e->take();
    } catch (...) {
      --e->uses;
      throw;
    }
    const int r = fn(info);
    give_back(info);
    return r;
  } catch (...) {
    return 0;
  }
}

// True for 0 and 1 as well, so these sizes take the platform route. Callers reject negative n
// first.
bool is_pow2(int n) { return (n & (n - 1)) == 0; }

}  // namespace

// Explicit instantiations used by the transforms and by the tests.
template struct SrxInfo<float, ListBase>;
template struct SrxInfo<double, ListBase>;
template struct SrxInfo<float, GlobalBase>;
template struct SrxInfo<double, GlobalBase>;
template struct MacFFTInfo<float, ListBase>;
template struct MacFFTInfo<double, ListBase>;
template struct MacFFTInfo<float, GlobalBase>;
template struct MacFFTInfo<double, GlobalBase>;
template struct NetLibInfo<float, ListBase>;
template struct NetLibInfo<double, ListBase>;
template struct NetLibInfo<float, GlobalBase>;
template struct NetLibInfo<double, GlobalBase>;
template class fft_global_info<SrxInfo, float>;
template class fft_global_info<SrxInfo, double>;
template class fft_global_info<MacFFTInfo, float>;
template class fft_global_info<MacFFTInfo, double>;
template class fft_global_info<NetLibInfo, float>;
template class fft_global_info<NetLibInfo, double>;

}  // namespace libspek_implementation

using namespace libspek_implementation;

namespace libspek {

int realfft(double* time, double* freq, int n, int dir, fft_list_s* handle) {
  if (n < 0) return 0;
  if (is_pow2(n)) {
    return with_plan(handle, n, mac_d, _fft_global_macinfo_d, &ListInfo::macinfo_d,
                     [&](auto* info) -> int {
                       if (dir != 1 && dir != -1) return 0;
                       auto* e = info->entry;
                       // The n real values are handled as h = n/2 complex ones, with even-numbered
                       // samples in realp and odd-numbered ones in imagp.
                       const vDSP_Length h = vDSP_Length(e->size / 2);
                       if (h == 0) return 1;  // n = 0 or 1: nothing to read or write
                       DSPDoubleSplitComplex* sp = &info->split;
                       if (dir == 1) {
                         vDSP_ctozD(reinterpret_cast<const DSPDoubleComplex*>(time), 2, sp, 1, h);
                         vDSP_fft_zripD(e->setup, sp, 1, e->log2n, FFT_FORWARD);
                         // The vDSP real forward transform yields twice the DFT, hence 0.5, and
                         // keeps Re X(n/2) in imagp[0], so plain interleaving gives the packed
                         // layout. For 1, 2, 3, 4 the parts are {20, -4} and {-4, 4}, and freq
                         // becomes 10, -2, -2, 2.
                         interleave_scaled(sp->realp, sp->imagp, 0.5, freq, h);
                       } else {
                         vDSP_ctozD(reinterpret_cast<const DSPDoubleComplex*>(freq), 2, sp, 1, h);
                         vDSP_fft_zripD(e->setup, sp, 1, e->log2n, FFT_INVERSE);
                         // 0.5 / h equals 1/n, for example 0.25 for n = 4 with h = 2.
                         interleave_scaled(sp->realp, sp->imagp, 0.5 / double(h), time, h);
                       }
                       return 1;
                     });
  }
  return with_plan(handle, n, netlib_d, _fft_global_netlibinfo_d, &ListInfo::netlibinfo_d,
                   [&](auto* info) -> int {
                     if (dir != 1 && dir != -1) return 0;
                     const int m = info->entry->size;
                     if (dir == 1) {
                       // The FFTPACK routine works in place on the output array, so the input is
                       // copied there first. The copy is skipped when both are the same array, as
                       // memcpy must not be given overlapping ranges.
                       if (time != freq) std::memcpy(freq, time, std::size_t(m) * sizeof(double));
                       netlib::dfftf<double>(m, freq, info->wsave_r, info->ifac_r);
                     } else {
                       if (time != freq) std::memcpy(time, freq, std::size_t(m) * sizeof(double));
                       netlib::dfftb<double>(m, time, info->wsave_r, info->ifac_r);
                     }
                     return 1;
                   });
}

int realfft_padded(const double* time, int count, double* freq, int n, fft_list_s* handle) {
  if (n < 0) return 0;
  // Keeps the reads from time and the writes to freq within n: a count of -3 becomes 0, and 2000
  // with n = 1024 becomes 1024.
  count = std::max(0, std::min(count, n));
  if (is_pow2(n)) {
    return with_plan(handle, n, mac_d, _fft_global_macinfo_d, &ListInfo::macinfo_d,
                     [&](auto* info) -> int {
                       auto* e = info->entry;
                       const vDSP_Length h = vDSP_Length(e->size / 2);
                       if (h == 0) {  // n = 1: the transform of one value is the value
                         if (n == 1) freq[0] = count == 1 ? time[0] : 0.0;
                         return 1;
                       }
                       // The split parts of the padded frame: the given pairs,
                       // a last odd value with a 0 beside it, then zeros.
                       DSPDoubleSplitComplex* sp = &info->split;
                       // With n = 8 and count = 5, h is 4 and two pairs come from time[0] to
                       // time[3]; then realp[2] = time[4], imagp[2] = 0, and index 3 is filled
                       // with zeros.
                       const vDSP_Length pairs = vDSP_Length(count / 2);
                       vDSP_ctozD(reinterpret_cast<const DSPDoubleComplex*>(time), 2, sp, 1, pairs);
                       vDSP_Length k = pairs;
                       // An odd count is below the even n, so pairs is at most h - 1 and index k
                       // lies inside the split parts.
                       if (count % 2 != 0) {
                         sp->realp[k] = time[count - 1];
                         sp->imagp[k] = 0.0;
                         ++k;
                       }
                       // The work area still holds values from its previous use, so the rest of
                       // both parts has to be cleared explicitly.
                       std::fill(sp->realp + k, sp->realp + h, 0.0);
                       std::fill(sp->imagp + k, sp->imagp + h, 0.0);
                       vDSP_fft_zripD(e->setup, sp, 1, e->log2n, FFT_FORWARD);
                       interleave_scaled(sp->realp, sp->imagp, 0.5, freq, h);
                       return 1;
                     });
  }
  return with_plan(handle, n, netlib_d, _fft_global_netlibinfo_d, &ListInfo::netlibinfo_d,
                   [&](auto* info) -> int {
                     const int m = info->entry->size;
                     // The padded frame is built in freq itself and transformed in place, which is
                     // why time must not overlap it.
                     std::memcpy(freq, time, std::size_t(count) * sizeof(double));
                     std::fill(freq + count, freq + m, 0.0);
                     netlib::dfftf<double>(m, freq, info->wsave_r, info->ifac_r);
                     return 1;
                   });
}

int complexfft(double* time, double* freq, int n, int dir, fft_list_s* handle) {
  if (n < 0) return 0;
  if (is_pow2(n)) {
    // The check of dir for this route is made inside complexdft; the FFTPACK route below makes its
    // own.
    return with_plan(
        handle, n, mac_d, _fft_global_macinfo_d, &ListInfo::macinfo_d,
        [&](auto* info) -> int { return info->entry->complexdft(time, freq, dir, info); });
  }
  return with_plan(handle, n, netlib_d, _fft_global_netlibinfo_d, &ListInfo::netlibinfo_d,
                   [&](auto* info) -> int {
                     if (dir != 1 && dir != -1) return 0;
                     // m counts complex values, so the copies below move 2 * m doubles.
                     const int m = info->entry->size;
                     if (dir == 1) {
                       if (time != freq)
                         std::memcpy(freq, time, 2 * std::size_t(m) * sizeof(double));
                       netlib::zfftf<double>(m, freq, info->wsave_c, info->ifac_c);
                     } else {
                       if (time != freq)
                         std::memcpy(time, freq, 2 * std::size_t(m) * sizeof(double));
                       netlib::zfftb<double>(m, time, info->wsave_c, info->ifac_c);
                     }
                     return 1;
                   });
}

int complexfft(std::complex<double>* time, std::complex<double>* freq, int n, int dir,
               fft_list_s* handle) {
  // The standard lets an array of std::complex<double> be accessed as doubles in (re, im) order,
  // so no copy is needed.
  return complexfft(reinterpret_cast<double*>(time), reinterpret_cast<double*>(freq), n, dir,
                    handle);
}

int realdct(double* time, double* freq, int n, int dir, fft_list_s* handle) {
  // The split-radix DCT exists for powers of two from 2 up; its table length
  // 2n + 10 must fit an int.
  if (n < 2 || !is_pow2(n) || n > (1 << 29)) return 0;
  return with_plan(handle, n, srx_d, _fft_global_srxinfo_d, &ListInfo::srxinfo_d,
                   [&](auto* info) -> int {
                     auto* e = info->entry;
                     const int m = e->size;
                     if (dir == 1) {
                       if (time != freq) std::memcpy(freq, time, std::size_t(m) * sizeof(double));
                       ddct<double>(m, 1, freq, e->ip, e->w);
                       return 1;
                     }
                     if (dir == -1) {
                       const double f = 2.0 / m;
                       if (time != freq) std::memcpy(time, freq, std::size_t(m) * sizeof(double));
                       // The halving has to come before the transform, because it applies to the
                       // first coefficient alone, whereas the factor 2/m applies to every output
                       // value, for example 0.25 for m = 8. It is done in time after the copy, so
                       // a separate freq keeps its contents.
                       time[0] *= 0.5;
                       ddct<double>(m, -1, time, e->ip, e->w);
                       for (int i = 0; i < m; ++i) time[i] *= f;
                       return 1;
                     }
                     return 0;
                   });
}

// The FFTPACK pools are left as they are, so their entries stay until the pools are destroyed.
void freemem() {
  _fft_global_srxinfo_d.release();
  _fft_global_srxinfo_f.release();
  _fft_global_macinfo_d.release();
  _fft_global_macinfo_f.release();
}

}  // namespace libspek

extern "C" {

int spk_realfft_d(double* time, double* freq, int n, int dir) {
  return libspek::realfft(time, freq, n, dir, nullptr);
}

int spk_complexfft_d(double* time, double* freq, int n, int dir) {
  return libspek::complexfft(time, freq, n, dir, nullptr);
}

int spk_realdct_d(double* time, double* freq, int n, int dir) {
  return libspek::realdct(time, freq, n, dir, nullptr);
}

fft_list_s* spk_create_fft_list(int floatMax, int doubleMax) {
  // The unique_ptr frees the partly filled list if building a plan throws.
  std::unique_ptr<ListInfo> list(new ListInfo);
  // Doubling stops before 2n could exceed the maximum, so it never overflows.
  if (floatMax >= 2)
    for (int n = 2;; n *= 2) {
      list->prealloc_float(n, false);
      if (n > floatMax / 2) break;
    }
  if (doubleMax >= 2)
    for (int n = 2;; n *= 2) {
      // doubleMax = 1000 gives the sizes 2, 4, ..., 512: after 512 the test 512 > 500 ends the
      // loop. A maximum of 1024 still includes 1024, since 512 > 512 is false.
      list->prealloc_double(n, false);
      if (n > doubleMax / 2) break;
    }
  return list.release();
}

void spk_extend_fft_list_f(fft_list_s* handle, int n) {
  if (!handle || !handle->is_list || n <= 0) return;
  static_cast<ListInfo*>(handle)->prealloc_float(n, true);
}

// A null handle, a cache or a size below 1 is ignored without a report. Call this before the first
// transform of a new size, since with_plan does not add plans to a list.
void spk_extend_fft_list_d(fft_list_s* handle, int n) {
  if (!handle || !handle->is_list || n <= 0) return;
  static_cast<ListInfo*>(handle)->prealloc_double(n, true);
}

// No plan is taken here; the first transform with this handle fills the cache through
// cache_refill.
fft_list_s* spk_create_cache(void) { return new CacheInfo; }

// Returns the held work area to its pool but keeps the handle usable; the next transform fills it
// again.
void spk_clear_cache(fft_list_s* handle) {
  if (handle && !handle->is_list) cache_give_back(static_cast<CacheInfo*>(handle));
}

// Accepts both kinds of handle and reads is_list to tell them apart. The cast to the real type
// before delete is needed so that the right destructor runs.
void spk_free_fft_list(fft_list_s* handle) {
  if (!handle) return;
  if (!handle->is_list) {
    CacheInfo* c = static_cast<CacheInfo*>(handle);
    // Without this step the entry's use count would stay raised and release() could not delete it.
    cache_give_back(c);
    delete c;
  } else {
    delete static_cast<ListInfo*>(handle);
  }
}

void spk_free_cache(fft_list_s* handle) { spk_free_fft_list(handle); }

void spk_freemem(void) { libspek::freemem(); }

}  // extern "C"
