// Once a space is initialised, feeding it (with and without rate
// conversion), storing frames and listing recent frames allocate nothing.
// Every allocation of this binary is counted: operator new is replaced here,
// and the C heap functions are wrapped at link time.
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/engine/tests/FakeDescriptor.h"

namespace {
bool g_armed = false;
long g_allocations = 0;
void note() {
    if (g_armed) ++g_allocations;
}
}  // namespace

extern "C" {
void* __real_malloc(size_t);
void* __real_calloc(size_t, size_t);
void* __real_realloc(void*, size_t);
void* __wrap_malloc(size_t n) {
    note();
    return __real_malloc(n);
}
void* __wrap_calloc(size_t n, size_t m) {
    note();
    return __real_calloc(n, m);
}
void* __wrap_realloc(void* p, size_t n) {
    note();
    return __real_realloc(p, n);
}
}

void* operator new(size_t n) {
    note();
    void* p = __real_malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    note();
    return __real_malloc(n ? n : 1);
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
// The blocks of operator new come from the C heap and go back to it.
__attribute__((noinline)) static void heapFree(void* p) noexcept { std::free(p); }
void operator delete(void* p) noexcept { heapFree(p); }
void operator delete[](void* p) noexcept { heapFree(p); }
void operator delete(void* p, size_t) noexcept { heapFree(p); }
void operator delete[](void* p, size_t) noexcept { heapFree(p); }

using namespace zorvandescriptor;
using zorvandescriptor::testing::FakeDescriptor;
using zorvandescriptor::testing::FakeOptions;
using zorvandescriptor::testing::fakeKey;

namespace {

struct Counting {
    Counting() {
        g_allocations = 0;
        g_armed = true;
    }
    ~Counting() { g_armed = false; }
};

// Two descriptors: one copies the frame, the other reads its two newest
// frames through last_frames, as a spectral variation does.
void runAudioPath(double inputRate, double analysisRate, unsigned block, unsigned maxBlock) {
    std::unique_ptr<ModelingSpace> s(new ModelingSpace(
        inputRate, analysisRate, analysisRate / 2, 101 / analysisRate, 50 / analysisRate,
        ModelingSpace::ChromaInit(), false, static_cast<int>(maxBlock), 1, 24,
        ModelingSpace::s_defaultReducedBands, 13, 12, 20));
    FakeOptions copyOpts;
    copyOpts.dimensions = s->windowSize;
    FakeDescriptor copy(s.get(), fakeKey<1>(), "Copy", copyOpts);
    copy.fill = [](FakeDescriptor& d, FakeDescriptor::Frame& f) {
        for (int k = 0; k < f.size(); ++k) f[k] = d.space->frame[k];
    };
    FakeOptions varOpts;
    varOpts.inputs = {Loki::TypeInfo(fakeKey<1>())};
    varOpts.cycle = 2;
    varOpts.preload = 1;
    FakeDescriptor variation(s.get(), fakeKey<2>(), "Variation", varOpts);
    LLDMetaInfo::FrameList recent;
    recent.do_resize(2, nullptr);  // the frame function's list, sized once
    LLDMetaInfo* input = s->lookup(fakeKey<1>());
    variation.fill = [&recent, input](FakeDescriptor& d, FakeDescriptor::Frame& f) {
        d.space->last_frames(input, 2, recent);
        f[0] = (*recent[1])[0] - (*recent[0])[0];
    };
    s->init(nullptr, 0, 0, 0);

    std::vector<double> x(20000);
    for (size_t i = 0; i < x.size(); ++i) x[i] = 0.001 * static_cast<double>(i % 977);
    int frames = 0;
    {
        Counting c;
        for (size_t done = 0; done < x.size(); done += block)
            frames += s->push(x.data() + done, static_cast<unsigned>(std::min<size_t>(block, x.size() - done)));
        frames += s->flush(64);
        frames += s->prepad(300);
        EXPECT_EQ(g_allocations, 0);
    }
    EXPECT_GT(frames, 100);
    EXPECT_EQ(variation.computations, frames - 1);
}

}  // namespace

TEST(AudioPath, CountingWorks) {
    {
        Counting c;
        std::unique_ptr<int> p(new int(3));
        EXPECT_EQ(g_allocations, 1);
    }
    {
        // The toolkit's storage comes from the C heap.
        Counting c;
        tensl::Container::TenslVector<double> v;
        g_allocations = 0;
        v.do_resize(100, 1.0);
        EXPECT_GE(g_allocations, 1);
    }
}

TEST(AudioPath, NoAllocationWithoutConversion) { runAudioPath(22050, 22050, 256, 256); }

TEST(AudioPath, NoAllocationWithConversion) { runAudioPath(44100, 22050, 256, 256); }

// Blocks longer than the converter was built for are split, still without allocating.
TEST(AudioPath, NoAllocationWithLongBlocks) { runAudioPath(48000, 22050, 1000, 128); }
