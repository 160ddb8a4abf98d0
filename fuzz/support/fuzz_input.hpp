#pragma once
// Takes a fuzz input apart: a few leading bytes choose what a target does, the rest is the text or
// payload it reads. Running out of bytes gives zeros and an empty rest, never an error, so every
// input means something.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace fuzz {

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(reinterpret_cast<const char*>(data)), size_(size) {}

    std::uint8_t byte() {
        if (size_ == 0) return 0;
        const auto value = static_cast<std::uint8_t>(*data_);
        ++data_;
        --size_;
        return value;
    }

    // Little-endian, from as many bytes as are left.
    std::uint64_t u64() {
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(byte()) << (8 * i);
        return value;
    }

    // Text up to (not including) the next "\n--\n" and skips the separator; all that is left when
    // there is no separator. Lets one input carry several documents.
    std::string_view part() {
        const std::string_view rest(data_, size_);
        const std::size_t at = rest.find("\n--\n");
        const std::string_view piece = at == std::string_view::npos ? rest : rest.substr(0, at);
        const std::size_t used = at == std::string_view::npos ? rest.size() : at + 4;
        data_ += used;
        size_ -= used;
        return piece;
    }

    std::string_view rest() {
        const std::string_view piece(data_, size_);
        data_ += size_;
        size_ = 0;
        return piece;
    }

    std::size_t left() const { return size_; }

private:
    const char* data_;
    std::size_t size_;
};

}  // namespace fuzz
