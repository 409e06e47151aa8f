// Internals of the FFT library: plan kinds, plan entries of the three backends
// (split-radix tables, platform FFT setup with split-complex work buffers,
// FFTPACK tables), the shared pools, plan lists and single-plan caches, and the
// split-radix tables and kernels.
//
// Exposed for the library's own sources and its tests; callers outside the
// library use libspek/libspek.h.
#pragma once

#include "libspek/libspek.h"
#include "platform/vdsp/vdsp.h"

#include <pthread.h>

#include <cstdint>
#include <list>
#include <type_traits>

namespace libspek_implementation {

enum PlanKind { mac_f = 0, mac_d = 1, netlib_f = 2, netlib_d = 3, srx_f = 4, srx_d = 5 };

// Base of the entries of a plan list: no locking.
struct ListBase {
  void lock() {}
  void unlock() {}
};

// Base of the entries of a shared pool: the entry's own mutex, which guards
// valid, uses, the busy flags and the work-area list once the entry is pooled.
struct GlobalBase {
  pthread_mutex_t mutex;
  GlobalBase() { pthread_mutex_init(&mutex, nullptr); }
  ~GlobalBase() { pthread_mutex_destroy(&mutex); }
  GlobalBase(const GlobalBase&) = delete;
  GlobalBase& operator=(const GlobalBase&) = delete;
  void lock() { pthread_mutex_lock(&mutex); }
  void unlock() { pthread_mutex_unlock(&mutex); }
};

// ---------------------------------------------------------------------------
// Split-radix tables and kernels.

// Twiddle table for twiddle size W: ip[0] = W, ip[1] = 1, bit-reversal blocks in
// ip[2..], twiddle levels in w[0 .. W-3].
template <typename T> void makewt(int nw, int* ip, T* w);
// Bit-reversal blocks of ip for twiddle size W (ip[2] onward).
void makeipt(int nw, int* ip);
// Cosine table of the real DCT: ip[1] = nc, c[0 .. nc-1].
template <typename T> void makect(int nc, int* ip, T* c);

// In-place complex transforms of n/2 interleaved values, natural order,
// unscaled: cftfsub with exponent sign +, cftbsub with exponent sign -.
// n a power of two; w holds a twiddle table of size nw >= n/4.
template <typename T> void cftfsub(int n, T* a, const int* ip, int nw, const T* w);
template <typename T> void cftbsub(int n, T* a, const int* ip, int nw, const T* w);

// Steps of the complex transforms. A plain block of B doubles still needs the
// plain DFT of its B/2 values, a shifted block the DFT at frequencies k + 1/2.
// Splits leave their quarters' results in the order of frequencies 4k, 4k+2,
// 4k+1, 4k+3; the butterflies leave their output in bit-reversed order.
// cftleaf: finishes a block whose own split is done (quarters plain, shifted,
// plain, `type`: 1 plain, 0 shifted).
template <typename T> void cftleaf(int B, int type, T* block, int nw, const T* w);
// Radix-4 splits: plain block with the level of half-size B/4 (slot W - B/2),
// shifted block with the level of half-size B/2 (slot W - B).
template <typename T> void cftmdl1(int B, T* block, const T* level);
template <typename T> void cftmdl2(int B, T* block, const T* level);
// Butterflies: 16-point plain (level at slot W - 8) and shifted (slot W - 32),
// 8-point plain (slot W - 8, or level 0) and shifted (slot W - 8).
template <typename T> void cftf161(T* block, const T* level);
template <typename T> void cftf162(T* block, const T* level);
template <typename T> void cftf081(T* block, const T* level);
template <typename T> void cftf082(T* block, const T* level);

// In-place split-radix DCT: sign >= 0 unscaled DCT-II, sign < 0 unscaled DCT-III
// (first coefficient at full weight). Tables of a split-radix plan of size n.
template <typename T> void ddct(int n, int sign, T* a, const int* ip, const T* w);

// ---------------------------------------------------------------------------
// Plan entries.

template <typename T> struct SplitTraits;
template <> struct SplitTraits<float> {
  using setup_type = FFTSetup;
  using split_type = DSPSplitComplex;
  static setup_type create(vDSP_Length e) { return vDSP_create_fftsetup(e, kFFTRadix2); }
  static void destroy(setup_type s) { vDSP_destroy_fftsetup(s); }
};
template <> struct SplitTraits<double> {
  using setup_type = FFTSetupD;
  using split_type = DSPDoubleSplitComplex;
  static setup_type create(vDSP_Length e) { return vDSP_create_fftsetupD(e, kFFTRadix2); }
  static void destroy(setup_type s) { vDSP_destroy_fftsetupD(s); }
};

// Split-radix plan of size n: ip of floor(sqrt(n)) + 12 ints, w of 2n + 10
// values (twiddles for n/2, then the cosine table for n at w + n/2). The
// embedded work area is shared by every user.
template <typename T, typename Base> struct SrxInfo : Base {
  struct Info {
    SrxInfo* entry;
  };
  bool valid = true;
  int uses = 0;
  int size;
  int* ip = nullptr;
  T* w = nullptr;
  Info info;

  explicit SrxInfo(int n);  // throws std::bad_alloc
  ~SrxInfo();
  SrxInfo(const SrxInfo&) = delete;
  SrxInfo& operator=(const SrxInfo&) = delete;

  Info* take() { return &info; }
  static constexpr bool has_busy = false;
};

// Platform FFT plan of size n: a setup for exponent max(log2n, 2) and work areas
// whose split buffers hold n values each. Both buffers of a work area live in
// one block (imaginary part n values after the real part).
template <typename T, typename Base> struct MacFFTInfo : Base {
  using setup_type = typename SplitTraits<T>::setup_type;
  using split_type = typename SplitTraits<T>::split_type;
  struct Info {
    MacFFTInfo* entry;
    bool busy = false;
    split_type split{nullptr, nullptr};
  };
  bool valid = true;
  int uses = 0;
  int size;
  setup_type setup = nullptr;
  std::uint64_t log2n = 0;
  std::list<Info*> infos;

  explicit MacFFTInfo(int n);  // throws std::bad_alloc
  ~MacFFTInfo();
  MacFFTInfo(const MacFFTInfo&) = delete;
  MacFFTInfo& operator=(const MacFFTInfo&) = delete;

  Info* take();  // first free work area, or a new one; marked busy
  static constexpr bool has_busy = true;

  // Complex DFT of `size` interleaved values on a taken work area: dir 1
  // time -> freq unscaled, dir -1 freq -> time scaled by 1/n; 0 for any other dir.
  int complexdft(T* time, T* freq, int dir, Info* info);

 private:
  Info* make_info();
};

// FFTPACK plan of size n: work areas with the real and complex tables.
template <typename T, typename Base> struct NetLibInfo : Base {
  struct Info {
    NetLibInfo* entry;
    bool busy = false;
    T* wsave_r = nullptr;
    int* ifac_r = nullptr;
    T* wsave_c = nullptr;
    int* ifac_c = nullptr;
    ~Info();
  };
  bool valid = true;
  int uses = 0;
  int size;
  std::list<Info*> infos;

  explicit NetLibInfo(int n) : size(n) {}
  ~NetLibInfo();
  NetLibInfo(const NetLibInfo&) = delete;
  NetLibInfo& operator=(const NetLibInfo&) = delete;

  Info* take();  // first free work area, or a new one; marked busy
  static constexpr bool has_busy = true;
};

// Lowers the owner's uses and frees the work area, without locking (plan lists).
template <typename Info> void give_back(Info* info) {
  --info->entry->uses;
  if constexpr (std::remove_pointer_t<decltype(info->entry)>::has_busy) info->busy = false;
}

// First valid entry of size n from the front, with its uses raised; null if none.
template <typename Entry> Entry* find(std::list<Entry*>& sub, int n) {
  for (Entry* e : sub) {
    if (e->valid && e->size == n) {
      ++e->uses;
      return e;
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Shared pools.

template <template <typename, typename> class Backend, typename T> class fft_global_info {
 public:
  using entry_type = Backend<T, GlobalBase>;
  using info_type = typename entry_type::Info;

  fft_global_info() { pthread_mutex_init(&mutex, nullptr); }
  ~fft_global_info();  // tear-down: one release pass, then the mutex if empty
  fft_global_info(const fft_global_info&) = delete;
  fft_global_info& operator=(const fft_global_info&) = delete;

  // Finds or makes the entry of size n and hands out a work area (busy where the
  // backend has a busy flag), with the entry's uses raised. Throws std::bad_alloc,
  // leaving no lock held and no use counted.
  info_type* alloc(int n);
  // Gives a work area back under its entry's lock.
  static void give_back(info_type* info);
  // Invalidates every entry, deletes those not in use.
  void release();

  // For inspection (tests): number of entries, under the pool's lock.
  int entry_count();
  // The first valid entry of size n, or null (no uses counted).
  entry_type* peek(int n);

 private:
  pthread_mutex_t mutex;
  std::list<entry_type*> entries;
};

extern fft_global_info<SrxInfo, float> _fft_global_srxinfo_f;
extern fft_global_info<SrxInfo, double> _fft_global_srxinfo_d;
extern fft_global_info<MacFFTInfo, float> _fft_global_macinfo_f;
extern fft_global_info<MacFFTInfo, double> _fft_global_macinfo_d;
extern fft_global_info<NetLibInfo, float> _fft_global_netlibinfo_f;
extern fft_global_info<NetLibInfo, double> _fft_global_netlibinfo_d;

// ---------------------------------------------------------------------------
// Plan handles.

class ListInfo : public fft_list_s {
 public:
  ListInfo() : fft_list_s{true} {}
  ~ListInfo();
  ListInfo(const ListInfo&) = delete;
  ListInfo& operator=(const ListInfo&) = delete;

  // Adds the plans of size n (n >= 1); with lookUp, only those missing.
  // Throws std::bad_alloc; entries finished before the failure stay.
  void prealloc_float(int n, bool lookUp);
  void prealloc_double(int n, bool lookUp);

  std::list<SrxInfo<float, ListBase>*> srxinfo_f;
  std::list<SrxInfo<double, ListBase>*> srxinfo_d;
  std::list<MacFFTInfo<float, ListBase>*> macinfo_f;
  std::list<MacFFTInfo<double, ListBase>*> macinfo_d;
  std::list<NetLibInfo<float, ListBase>*> netlibinfo_f;
  std::list<NetLibInfo<double, ListBase>*> netlibinfo_d;

 private:
  template <typename T, typename S, typename M, typename N>
  void prealloc(int n, bool lookUp, S& srx, M& mac, N& net);
};

}  // namespace libspek_implementation

// Single-plan cache: one pool work area held between transforms.
struct CacheInfo : fft_list_s {
  CacheInfo() : fft_list_s{false} {}
  std::int32_t kind = libspek_implementation::srx_f;
  std::int32_t size = 0;
  void* info = nullptr;
};

namespace libspek_implementation {
// Gives the cache's work area back to its pool entry and empties the cache.
void cache_give_back(CacheInfo* c);
}  // namespace libspek_implementation
