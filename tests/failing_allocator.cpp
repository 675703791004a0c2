// Linked into test builds of both programs: memory runs out for good at
// the N-th allocation after main begins, N from the environment variable
// TANDRIL_TEST_FAIL_FROM (unset or 0: never).  From then on every malloc,
// calloc, growing realloc and operator new fails, on every thread, as when
// the address space is exhausted.  The C allocator is wrapped at link time
// (-Wl,--wrap), operator new and delete are replaced here; both work under
// the address sanitizer, which ulimit -v does not.
#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

extern "C" void* __real_malloc(size_t size);
extern "C" void* __real_calloc(size_t count, size_t size);
extern "C" void* __real_realloc(void* block, size_t size);
extern "C" int __real_main(int argc, char* argv[]);

namespace {

std::atomic<long> allocations{0};
std::atomic<bool> counting{false}; // from main on: what static constructors take is there before any run

long fail_from()
{
    static const long from = [] {
        const char* text = std::getenv("TANDRIL_TEST_FAIL_FROM");
        return text != nullptr ? std::atol(text) : 0L;
    }();
    return from;
}

bool out_of_memory_now()
{
    if (!counting.load(std::memory_order_relaxed))
        return false;
    const long from = fail_from();
    return from > 0 && allocations.fetch_add(1, std::memory_order_relaxed) + 1 >= from;
}

void* allocate(size_t size)
{
    if (out_of_memory_now())
        return nullptr;
    return __real_malloc(size == 0 ? 1 : size);
}

void* allocate_or_throw(size_t size)
{
    void* p = allocate(size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void* allocate_aligned_or_throw(size_t size, std::align_val_t alignment)
{
    if (out_of_memory_now())
        throw std::bad_alloc();
    const size_t align = static_cast<size_t>(alignment);
    void* p = std::aligned_alloc(align, (size + align - 1) / align * align);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

} // namespace

// The program's main, reached through -Wl,--wrap=main.
extern "C" int __wrap_main(int argc, char* argv[])
{
    fail_from();
    counting = true;
    return __real_main(argc, argv);
}

extern "C" void* __wrap_malloc(size_t size) { return allocate(size); }

extern "C" void* __wrap_calloc(size_t count, size_t size)
{
    if (out_of_memory_now())
        return nullptr;
    return __real_calloc(count, size);
}

extern "C" void* __wrap_realloc(void* block, size_t size)
{
    // A shrink needs no new memory.
    if (block != nullptr && size <= malloc_usable_size(block))
        return __real_realloc(block, size);
    if (out_of_memory_now())
        return nullptr;
    return __real_realloc(block, size);
}

void* operator new(size_t size) { return allocate_or_throw(size); }
void* operator new[](size_t size) { return allocate_or_throw(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(size_t size, std::align_val_t alignment) { return allocate_aligned_or_throw(size, alignment); }
void* operator new[](size_t size, std::align_val_t alignment) { return allocate_aligned_or_throw(size, alignment); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
