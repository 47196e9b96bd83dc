#pragma once

// A first-in first-out queue with a fixed maximum size: pushing onto a full queue drops the
// oldest element. Storage grows on demand up to the maximum and is then reused, so a steady
// stream allocates nothing. Index 0 is the oldest element. Single-threaded.
// The storage is a power of two long (at least the maximum size once full), so finding an
// element is a mask rather than a comparison; the analysis indexes its queues on every reading.

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <iterator>
#include <vector>

namespace kw
{

template <typename T>
class RingQueue final
{
public:
    explicit RingQueue (std::size_t maxSize = 1)
        : limit (maxSize < 1 ? 1 : maxSize)
    {
    }

    std::size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    std::size_t maxSize() const noexcept { return limit; }

    const T& operator[] (std::size_t i) const noexcept { return buf[slot (i)]; }
    T& operator[] (std::size_t i) noexcept { return buf[slot (i)]; }
    const T& front() const noexcept { return buf[head]; }
    const T& back() const noexcept { return buf[slot (count - 1)]; }

    /** Appends, dropping the oldest element when the queue is full. */
    void push (const T& value)
    {
        if (count == limit)
        {
            buf[slot (count)] = value;
            head = next (head);
            return;
        }
        if (count == buf.size())
            grow();
        buf[slot (count)] = value;
        ++count;
    }

    void popFront() noexcept
    {
        if (count == 0)
            return;
        head = next (head);
        --count;
    }

    void clear() noexcept
    {
        head = 0;
        count = 0;
    }

    /** Removes every element for which pred is true, keeping the order of the rest.
        Returns how many were removed. */
    template <typename Pred>
    std::size_t removeIf (Pred pred)
    {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < count; ++i)
        {
            const std::size_t from = slot (i);
            if (pred (static_cast<const T&> (buf[from])))
                continue;
            if (kept != i)
                buf[slot (kept)] = buf[from];
            ++kept;
        }
        const std::size_t removed = count - kept;
        count = kept;
        return removed;
    }

    std::vector<T> toVector() const
    {
        std::vector<T> out;
        out.reserve (count);
        for (std::size_t i = 0; i < count; ++i)
            out.push_back ((*this)[i]);
        return out;
    }

    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        const_iterator (const RingQueue* q, std::size_t i)
            : queue (q)
            , index (i)
        {
        }
        reference operator*() const { return (*queue)[index]; }
        pointer operator->() const { return &(*queue)[index]; }
        const_iterator& operator++()
        {
            ++index;
            return *this;
        }
        bool operator== (const const_iterator& o) const { return index == o.index; }
        bool operator!= (const const_iterator& o) const { return index != o.index; }

    private:
        const RingQueue* queue;
        std::size_t index;
    };

    const_iterator begin() const { return const_iterator (this, 0); }
    const_iterator end() const { return const_iterator (this, count); }

private:
    std::vector<T> buf; // empty, or a power of two long
    std::size_t mask = 0; // buf.size() - 1
    std::size_t limit;
    std::size_t head = 0;
    std::size_t count = 0;

    std::size_t slot (std::size_t i) const noexcept { return (head + i) & mask; }
    std::size_t next (std::size_t s) const noexcept { return (s + 1) & mask; }

    void grow()
    {
        // Doubling from 16, up to the first power of two that holds the maximum size.
        const std::size_t newSize = std::max<std::size_t> (16, buf.size() * 2);
        std::vector<T> bigger;
        bigger.reserve (newSize);
        for (std::size_t i = 0; i < count; ++i)
            bigger.push_back (buf[slot (i)]);
        bigger.resize (newSize);
        buf.swap (bigger);
        mask = newSize - 1;
        head = 0;
    }
};

} // namespace kw
