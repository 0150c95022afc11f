// The bytes of a chunk: its own, or a view of the bytes its file was read
// from, kept alive (and their pages given back once no chunk views them)
// by a keeper that the copies of the chunk share. A track left as read is
// then never copied on its way from the input to the output.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class ChunkBytes {
public:
    ChunkBytes() = default;
    ChunkBytes(std::vector<uint8_t> own) : own_(std::move(own)) {}
    ChunkBytes(std::span<const uint8_t> view, std::shared_ptr<const void> keeper)
        : view_(view), keeper_(std::move(keeper))
    {
    }

    const uint8_t* data() const { return keeper_ ? view_.data() : own_.data(); }
    size_t size() const { return keeper_ ? view_.size() : own_.size(); }
    bool empty() const { return size() == 0; }
    const uint8_t* begin() const { return data(); }
    const uint8_t* end() const { return data() + size(); }
    std::span<const uint8_t> span() const { return {data(), size()}; }
    operator std::span<const uint8_t>() const { return span(); }
    // Whether the bytes are a view of the file's bytes as read.
    bool isView() const { return keeper_ != nullptr; }

    friend bool operator==(const ChunkBytes& a, std::span<const uint8_t> b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    std::vector<uint8_t> own_;
    std::span<const uint8_t> view_;
    std::shared_ptr<const void> keeper_;
};
