#pragma once

#include <tinyxml2.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jobs/dataset/dataset.hpp"
#include "jobs/model/jobinfo.hpp"
#include "json_common/protocol/columnheader_json.hpp"
#include "json_common/protocol/livedataheader_json.hpp"
#include "xml/deserialization_context.hpp"
#include "xml/xml_serializer.hpp"

// The result of a DC measurement job: one track of values per column of its header, track 0
// being the time track. There are always exactly as many tracks as columns; the lookups index the
// tracks by column index on that promise.
class DcDataset : public DataSet {
public:
    using Track = std::vector<double>;
    using Tracks = std::vector<Track>;

    // What getDcTrack hands out for a dimension that no column has.
    static const Track EMPTY_TRACK;

    DcDataset();
    // Takes all three over. Callers pass one track per column; should the counts ever differ, the
    // tracks are cut or padded with empty tracks so that the lookups stay inside the table.
    DcDataset(LiveDataHeader&& header, Tracks&& tracks, JobInfo&& jobInfo);
    DcDataset(const DcDataset&) = default;
    DcDataset(DcDataset&&) = default;
    DcDataset& operator=(const DcDataset&) = default;
    DcDataset& operator=(DcDataset&&) = default;
    ~DcDataset() override = default;

    // Length of track 0 (a ragged dataset counts its rows by its first track); 0 without tracks.
    std::size_t getRowCount() const override;
    DatasetInfo getInfo() const override;

    const LiveDataHeader& getHeader() const { return header_; }
    const Tracks& getTracks() const { return tracks_; }

    // Index of the first column that matches, -1 when none does. Strings compare byte for byte.
    std::int64_t indexOf(const ColumnHeader& column) const;
    std::int64_t indexOfDimension(const std::string& dimension) const;
    std::int64_t indexOfUrn(const std::string& urn) const;

    // The track of the first column with that dimension, EMPTY_TRACK when there is none. The
    // reference lives as long as the dataset is neither changed nor destroyed.
    const Track& getDcTrack(const std::string& dimension) const;
    // The dimension of every column, in column order.
    std::vector<std::string> getDcDimensions() const;
    // Dimension to track; of two columns with one dimension the earlier one is in the map.
    std::map<std::string, const Track&> getDcTracks() const;

    // Appends value i of the row to track i. Values beyond the columns are dropped; a short row
    // leaves the later tracks one value shorter.
    void appendDataRow(const std::vector<double>& row);

    // Appends the other dataset's rows, its time track moved on to continue after this dataset's
    // last time plus timeOffset. Columns only one side has are padded with NaN for the other
    // side's rows; columns only the other has are added after this dataset's own, in ascending
    // (urn, dimension, unit) order. A dataset without rows becomes a copy of the other instead.
    // Always returns true.
    bool append(const DcDataset& other, double timeOffset);

    // Sorts copies of both column lists by (urn, dimension, unit) and splits them, multiset-wise,
    // into the headers only A has, only B has and both have; appends to the three outputs, each in
    // ascending order. Uses no member of the dataset.
    void fillVectors(const std::vector<ColumnHeader>& columnsA, const std::vector<ColumnHeader>& columnsB,
                     std::vector<ColumnHeader>& onlyInA, std::vector<ColumnHeader>& onlyInB,
                     std::vector<ColumnHeader>& common);

    // The "dataset" element of type "DC": header texts, columns, sections and the whole table as
    // ';'-separated text.
    void acceptSerializer(VXml::XmlSerializer& serializer) const override;

    // Reads a "dataset" element of type "DC". An empty pointer means it cannot be read; the
    // context's error then holds why (the first reason recorded stays).
    static std::shared_ptr<DcDataset> buildFromXmlElement(tinyxml2::XMLElement* element,
                                                          VXml::DeserializationContext& context);

private:
    LiveDataHeader header_;
    Tracks tracks_;
};
