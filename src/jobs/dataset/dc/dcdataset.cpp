#include "jobs/dataset/dc/dcdataset.hpp"

#include <algorithm>
#include <limits>
#include <tuple>
#include <utility>

namespace {

constexpr double QUIET_NAN = std::numeric_limits<double>::quiet_NaN();

// The order append sorts columns in: by urn, then dimension, then unit, each as byte strings.
bool columnLess(const ColumnHeader& a, const ColumnHeader& b) {
    return std::tie(a.urn, a.dimension, a.unit) < std::tie(b.urn, b.dimension, b.unit);
}

// Tracks grow in place, at least doubling their capacity, so repeated appends stay linear.
void reserveFor(DcDataset::Track& track, std::size_t extra) {
    const std::size_t needed = track.size() + extra;
    if (needed > track.capacity()) {
        track.reserve(std::max(needed, 2 * track.capacity()));
    }
}

void appendValues(DcDataset::Track& track, const DcDataset::Track& values) {
    reserveFor(track, values.size());
    track.insert(track.end(), values.begin(), values.end());
}

void appendNan(DcDataset::Track& track, std::size_t count) {
    reserveFor(track, count);
    track.insert(track.end(), count, QUIET_NAN);
}

// Index of the occurrence-th column equal to the header (0 is the first), -1 when there are fewer.
std::int64_t indexOfOccurrence(const std::vector<ColumnHeader>& columns, const ColumnHeader& header,
                               std::size_t occurrence) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i] == header) {
            if (occurrence == 0) {
                return static_cast<std::int64_t>(i);
            }
            --occurrence;
        }
    }
    return -1;
}

// Walks a sorted header list and numbers the equal headers of each run 0, 1, 2, ..., counted on
// from the number of equal headers in `taken` (the occurrences an earlier list already paired).
template <class Visit>
void forEachOccurrence(const std::vector<ColumnHeader>& sorted, const std::vector<ColumnHeader>& taken, Visit&& visit) {
    for (std::size_t k = 0; k < sorted.size(); ++k) {
        std::size_t run = 0;
        while (run < k && sorted[k - run - 1] == sorted[k]) {
            ++run;
        }
        const auto base = static_cast<std::size_t>(std::count(taken.begin(), taken.end(), sorted[k]));
        visit(sorted[k], base + run);
    }
}

}  // namespace

const DcDataset::Track DcDataset::EMPTY_TRACK{};

DcDataset::DcDataset() : DataSet(JobInfo{}) {}

DcDataset::DcDataset(LiveDataHeader&& header, Tracks&& tracks, JobInfo&& jobInfo)
    : DataSet(std::move(jobInfo)), header_(std::move(header)), tracks_(std::move(tracks)) {
    tracks_.resize(header_.columns.size());
}

std::size_t DcDataset::getRowCount() const {
    return tracks_.empty() ? 0 : tracks_.front().size();
}

DatasetInfo DcDataset::getInfo() const {
    DatasetInfo info;
    info.type = DatasetType::DC;
    info.job_type = header_.measurement_type;
    info.job_type_short = header_.measurement_type_short;
    info.num_rows = getRowCount();
    info.first_time_value = (tracks_.empty() || tracks_.front().empty()) ? QUIET_NAN : tracks_.front().front();
    info.jobInfo = getJobInfo();
    return info;
}

std::int64_t DcDataset::indexOf(const ColumnHeader& column) const {
    return indexOfOccurrence(header_.columns, column, 0);
}

std::int64_t DcDataset::indexOfDimension(const std::string& dimension) const {
    const auto& columns = header_.columns;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].dimension == dimension) {
            return static_cast<std::int64_t>(i);
        }
    }
    return -1;
}

std::int64_t DcDataset::indexOfUrn(const std::string& urn) const {
    const auto& columns = header_.columns;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].urn == urn) {
            return static_cast<std::int64_t>(i);
        }
    }
    return -1;
}

const DcDataset::Track& DcDataset::getDcTrack(const std::string& dimension) const {
    const std::int64_t index = indexOfDimension(dimension);
    return index < 0 ? EMPTY_TRACK : tracks_[static_cast<std::size_t>(index)];
}

std::vector<std::string> DcDataset::getDcDimensions() const {
    std::vector<std::string> dimensions;
    dimensions.reserve(tracks_.size());
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        dimensions.push_back(header_.columns[i].dimension);
    }
    return dimensions;
}

std::map<std::string, const DcDataset::Track&> DcDataset::getDcTracks() const {
    std::map<std::string, const Track&> map;
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        // try_emplace keeps the earlier column's track for a repeated dimension.
        map.try_emplace(header_.columns[i].dimension, tracks_[i]);
    }
    return map;
}

void DcDataset::appendDataRow(const std::vector<double>& row) {
    const std::size_t n = std::min(row.size(), tracks_.size());
    for (std::size_t i = 0; i < n; ++i) {
        reserveFor(tracks_[i], 1);
        tracks_[i].push_back(row[i]);
    }
}

void DcDataset::fillVectors(const std::vector<ColumnHeader>& columnsA, const std::vector<ColumnHeader>& columnsB,
                            std::vector<ColumnHeader>& onlyInA, std::vector<ColumnHeader>& onlyInB,
                            std::vector<ColumnHeader>& common) {
    std::vector<ColumnHeader> a = columnsA;
    std::vector<ColumnHeader> b = columnsB;
    std::sort(a.begin(), a.end(), columnLess);
    std::sort(b.begin(), b.end(), columnLess);
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyInA), columnLess);
    std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(onlyInB), columnLess);
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(common), columnLess);
}

bool DcDataset::append(const DcDataset& other, double timeOffset) {
    if (getRowCount() == 0) {
        if (&other != this) {
            *this = other;
        }
        return true;
    }
    if (&other == this) {
        // The tracks below grow while the other's are read; append a snapshot of ourselves.
        const DcDataset snapshot(other);
        return append(snapshot, timeOffset);
    }

    mergeIncludedDatasets(other);

    if (header_.measurement_type != other.header_.measurement_type) {
        header_.measurement_type = "DC Combined";
    }
    if (header_.measurement_type_short != other.header_.measurement_type_short) {
        header_.measurement_type_short = "DC";
    }

    const std::size_t c = getRowCount();
    const std::size_t d = other.getRowCount();
    std::vector<ColumnHeader> onlyInThis;
    std::vector<ColumnHeader> onlyInOther;
    std::vector<ColumnHeader> common;
    fillVectors(header_.columns, other.header_.columns, onlyInThis, onlyInOther, common);

    // A header repeated on both sides pairs occurrence by occurrence: the k-th in this dataset
    // takes the k-th of the other, so no column receives two columns' values. The occurrences
    // left over on either side are the ones the multiset split put into only-in-this or
    // only-in-other.
    const std::vector<ColumnHeader> none;
    forEachOccurrence(common, none, [&](const ColumnHeader& header, std::size_t occurrence) {
        const auto i = indexOfOccurrence(header_.columns, header, occurrence);
        const auto j = indexOfOccurrence(other.header_.columns, header, occurrence);
        appendValues(tracks_[static_cast<std::size_t>(i)], other.tracks_[static_cast<std::size_t>(j)]);
    });
    forEachOccurrence(onlyInThis, common, [&](const ColumnHeader& header, std::size_t occurrence) {
        const auto i = indexOfOccurrence(header_.columns, header, occurrence);
        appendNan(tracks_[static_cast<std::size_t>(i)], d);
    });
    // Located before any column is added, so the other's occurrences are counted in its own list.
    std::vector<std::size_t> otherIndexes;
    otherIndexes.reserve(onlyInOther.size());
    forEachOccurrence(onlyInOther, common, [&](const ColumnHeader& header, std::size_t occurrence) {
        otherIndexes.push_back(static_cast<std::size_t>(indexOfOccurrence(other.header_.columns, header, occurrence)));
    });
    for (std::size_t k = 0; k < onlyInOther.size(); ++k) {
        header_.columns.push_back(onlyInOther[k]);
        Track track;
        const Track& source = other.tracks_[otherIndexes[k]];
        track.reserve(c + source.size());
        track.assign(c, QUIET_NAN);
        track.insert(track.end(), source.begin(), source.end());
        tracks_.push_back(std::move(track));
    }

    // The other's time values continue after our last one, moved on by the offset.
    Track& time = tracks_.front();
    if (time.size() > c) {
        const double shift = time[c - 1] + timeOffset;
        for (std::size_t i = c; i < time.size(); ++i) {
            time[i] += shift;
        }
    }
    return true;
}
