// The data bytes of one MIDI event. Channel events and the short meta
// events (tempo, meter, key, end of track) keep their bytes in place, so a
// track of a million events costs no allocation per event; longer payloads
// (text, sysex) live on the heap. Payloads are below 4 GiB (a chunk's
// length is 32 bits).
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <span>
#include <stdexcept>
#include <vector>

class EventBytes {
public:
    using value_type = uint8_t;
    using size_type = size_t;
    using iterator = uint8_t*;
    using const_iterator = const uint8_t*;

    static constexpr size_t INLINE_BYTES = sizeof(uint8_t*);

    EventBytes() = default;
    EventBytes(std::initializer_list<uint8_t> bytes) { assign(bytes.begin(), bytes.size()); }
    EventBytes(const std::vector<uint8_t>& bytes) { assign(bytes.data(), bytes.size()); }
    explicit EventBytes(std::span<const uint8_t> bytes) { assign(bytes.data(), bytes.size()); }
    template <std::input_iterator It>
    EventBytes(It first, It last)
    {
        std::vector<uint8_t> bytes(first, last);
        assign(bytes.data(), bytes.size());
    }
    EventBytes(const EventBytes& other) { assign(other.data(), other.size_); }
    EventBytes(EventBytes&& other) noexcept : size_(other.size_)
    {
        std::memcpy(store_, other.store_, INLINE_BYTES);
        other.size_ = 0;
    }
    EventBytes& operator=(const EventBytes& other)
    {
        if (this != &other) assign(other.data(), other.size_);
        return *this;
    }
    EventBytes& operator=(EventBytes&& other) noexcept
    {
        if (this != &other) {
            release();
            std::memcpy(store_, other.store_, INLINE_BYTES);
            size_ = other.size_;
            other.size_ = 0;
        }
        return *this;
    }
    ~EventBytes() { release(); }

    // One or two bytes (a channel event's data), set in place.
    static EventBytes shortData(uint8_t first, uint8_t second, size_t count)
    {
        EventBytes bytes;
        if constexpr (std::endian::native == std::endian::little) {
            // One wide store: a copy that reads the whole array right after
            // finds it ready, where two narrow stores would stall it.
            uint64_t both = uint64_t(first) | uint64_t(second) << 8;
            std::memcpy(bytes.store_, &both, sizeof both);
        } else {
            bytes.store_[0] = first;
            bytes.store_[1] = second;
        }
        bytes.size_ = count > 2 ? 2 : uint32_t(count);
        return bytes;
    }

    // Replaces the bytes with a copy of [bytes, bytes + n).
    void assign(const uint8_t* bytes, size_t n)
    {
        if (n > UINT32_MAX) throw std::length_error("EventBytes: more than 4 GiB");
        if (n <= INLINE_BYTES) {
            release();
            if (n) std::memcpy(store_, bytes, n);
        } else {
            auto* copy = new uint8_t[n];
            std::memcpy(copy, bytes, n);
            release();
            setHeap(copy);
        }
        size_ = uint32_t(n);
    }
    template <std::input_iterator It>
    void assign(It first, It last)
    {
        *this = EventBytes(first, last);
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    uint8_t* data() { return onHeap() ? heap() : store_; }
    const uint8_t* data() const { return onHeap() ? heap() : store_; }
    iterator begin() { return data(); }
    iterator end() { return data() + size_; }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size_; }
    uint8_t& operator[](size_t i) { return data()[i]; }
    const uint8_t& operator[](size_t i) const { return data()[i]; }
    const uint8_t& at(size_t i) const
    {
        if (i >= size_) throw std::out_of_range("EventBytes::at");
        return data()[i];
    }

    operator std::vector<uint8_t>() const { return std::vector<uint8_t>(begin(), end()); }

    friend bool operator==(const EventBytes& a, const EventBytes& b)
    {
        return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
    }
    friend bool operator==(const EventBytes& a, const std::vector<uint8_t>& b)
    {
        return a.size_ == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    // The pointer is kept in the inline bytes, so that the whole takes 12
    // bytes at an alignment of 4 and an event fits 24.
    bool onHeap() const { return size_ > INLINE_BYTES; }
    uint8_t* heap() const
    {
        uint8_t* p;
        std::memcpy(&p, store_, sizeof p);
        return p;
    }
    void setHeap(uint8_t* p) { std::memcpy(store_, &p, sizeof p); }
    void release()
    {
        if (onHeap()) delete[] heap();
        size_ = 0;
    }

    uint32_t size_ = 0;
    uint8_t store_[INLINE_BYTES] = {};
};
