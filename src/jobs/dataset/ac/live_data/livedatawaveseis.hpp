#pragma once

#include <cstdint>
#include <vector>

// One chunk of the waves being recorded, one list of samples per sync path. Offset and full size
// are passed on as the workstation sends them; the library does not interpret them.
class LiveDataWavesEis {
public:
    using Table = std::vector<std::vector<double>>;

    LiveDataWavesEis() = default;
    LiveDataWavesEis(Table&& waves, std::uint64_t offset, std::uint64_t fullWaveSize)
        : offset_(offset), fullWaveSize_(fullWaveSize), waves_(std::move(waves)) {}

    const Table& getWaves() const noexcept { return waves_; }
    std::uint64_t getOffset() const noexcept { return offset_; }
    std::uint64_t getFullWaveSize() const noexcept { return fullWaveSize_; }

    friend bool operator==(const LiveDataWavesEis&, const LiveDataWavesEis&) = default;

private:
    std::uint64_t offset_ = 0;
    std::uint64_t fullWaveSize_ = 0;
    Table waves_;
};

// The waves part of a live-data message that carries no waves. Never changed after start-up.
extern const LiveDataWavesEis DUMMY_WAVES;
