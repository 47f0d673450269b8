#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include <string.h>

namespace selvo::idcard {

// An allocator that wipes what it held before giving it back, so that a card file's bytes (the parents'
// names, birth data) never linger in freed memory, whichever buffer a reply or a file grew through.
template <typename T> struct WipingAllocator
{
    using value_type = T;

    WipingAllocator() = default;
    template <typename U> WipingAllocator(const WipingAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) { return static_cast<T*>(::operator new(count * sizeof(T))); }
    void deallocate(T* bytes, std::size_t count) noexcept
    {
        ::explicit_bzero(bytes, count * sizeof(T));
        ::operator delete(bytes);
    }

    template <typename U> bool operator==(const WipingAllocator<U>&) const noexcept { return true; }
};

// A reply of the card, and a card file as it is read.
using CardBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;
using CardFileBytes = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

} // namespace selvo::idcard
