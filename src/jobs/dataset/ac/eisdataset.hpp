#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "jobs/dataset/dataset.hpp"
#include "jobs/model/jobinfo.hpp"
#include "json_common/protocol/livedataheadereis_json.hpp"

class LiveDataRowEis;

// The result of an impedance job: one row per measured frequency point, and in every row the
// values of several tables that share the row index (meta columns, impedances, sync paths with
// their recorded waves, async paths, potentiostats), laid out as the LiveDataHeaderEis says.
//
// Tables are indexed by position; the views (ImpedanceData, PathData, PotentiostatData) give
// named access to them. A view refers into this dataset's own tables, so the views are rebuilt
// whenever the tables are built, copied or grown.
class EisDataset : public DataSet {
public:
    using Track = std::vector<double>;
    using TrackWave = std::vector<std::vector<double>>;
    // Columns of one table: table[column][row].
    using Columns = std::vector<std::vector<double>>;
    // Tables of one kind: tables[entry][column][row].
    using Tables = std::vector<Columns>;
    using TrackMap = std::map<std::string, std::reference_wrapper<const std::vector<double>>>;
    // (numerator name, denominator name)
    using ImpedanceKey = std::pair<std::string, std::string>;

    // One impedance by name: its columns by dimension and the dataset's frequencies.
    class ImpedanceData {
    public:
        ImpedanceData(std::string numerator, std::string denominator, std::string impedanceName, TrackMap tracks,
                      const std::vector<double>& frequencies);

        std::string numerator;
        std::string denominator;
        std::string impedanceName;
        TrackMap tracks;
        const std::vector<double>& frequencies;

        // EMPTY_TRACK when there is no column of that dimension.
        const std::vector<double>& getTrack(const std::string& dimension) const;
        // (|impedance|·cos phase, |impedance|·sin phase) per row, phase in radians; empty when the
        // two tracks differ in length or are both empty.
        std::vector<std::complex<double>> getCalculatedComplexImpedanceTrack() const;
        // Frequency to complex impedance, ascending; a later row replaces an earlier one of the
        // same frequency. Empty when frequencies and impedances do not pair up.
        std::map<double, std::complex<double>> getCalculatedSpectra() const;
    };

    // One signal path by name: its columns, its recorded waves (none for an async path) and every
    // impedance that uses it.
    class PathData {
    public:
        PathData(const std::string& name, TrackMap&& tracks, const TrackWave& waves,
                 std::map<ImpedanceKey, ImpedanceData>&& impedances);

        std::string name;
        TrackMap tracks;
        const TrackWave& waves;
        std::map<ImpedanceKey, ImpedanceData> impedances;

        const std::vector<double>& getTrack(const std::string& dimension) const;
        const std::vector<double>& getDcTrack() const;
        // The first impedance, in key order, whose numerator or denominator has that name.
        const ImpedanceData& getImpedanceData(const std::string& name) const;
        const ImpedanceData& getImpedanceData() const;
    };

    // One potentiostat by uri: its columns.
    class PotentiostatData {
    public:
        PotentiostatData(const std::string& uri, TrackMap&& tracks);

        std::string uri;
        TrackMap tracks;

        const std::vector<double>& getTrack(const std::string& dimension) const;
    };

    // What the accessors hand out when the thing asked for does not exist. Built once per
    // program, never changed.
    static const std::vector<double> EMPTY_TRACK;
    static const std::vector<std::vector<double>> EMPTY_TRACKWAVE;
    static const std::vector<std::complex<double>> EMPTY_COMPLEX_TRACK;
    static const std::map<double, std::complex<double>> EMPTY_SPECTRA;
    static const ImpedanceData INVALID_IMPEDANCE_DATA;
    static const PathData INVALID_PATH;
    static const PotentiostatData INVALID_POTENTIOSTAT;

    EisDataset();
    explicit EisDataset(JobInfo&& jobInfo);
    // Takes the tables as they are (nothing is resized or checked), adds the wave columns to a
    // dataset whose rows carry one wave each, and builds the views.
    EisDataset(LiveDataHeaderEis&& header, Tables&& impedances, Tables&& paths, Tables&& paths_waves,
               Tables&& async_paths, Tables&& potentiostats, Columns&& meta, JobInfo&& jobInfo);
    // A copy builds views of its own over its own tables.
    EisDataset(const EisDataset& other);
    // Moving keeps the tables' storage, so the moved views stay valid; the moved-from dataset may
    // only be destroyed or assigned to.
    EisDataset(EisDataset&& other);
    EisDataset& operator=(const EisDataset& other);
    EisDataset& operator=(EisDataset&& other);
    ~EisDataset() override;

    std::size_t getRowCount() const override;
    DatasetInfo getInfo() const override;
    void acceptSerializer(VXml::XmlSerializer& serializer) const override;
    // Reads an impedance "dataset" element of any file format version (the context's version picks
    // the wave layout and the potentiostats' polynomial element). An empty pointer means the element
    // cannot be read; context.error then holds why.
    static std::shared_ptr<EisDataset> buildFromXmlElement(tinyxml2::XMLElement* element,
                                                           VXml::DeserializationContext& context);

    // Header and tables.
    const LiveDataHeaderEis& getHeader() const { return header; }
    const std::vector<ColumnHeader>& getMetaDataHeader() const;
    const std::vector<ImpedanceDataHeader>& getImpedancesHeaders() const;
    const std::vector<PathDataHeader>& getPathsDataHeaders() const;
    const std::vector<PathDataHeader>& getAsyncPathsDataHeaders() const;
    const std::vector<PotentiostatDataHeader>& getPotentiostatsDataHeaders() const;
    const Tables& getImpedances() const { return impedances; }
    const std::vector<double>& getMetaColumn(std::size_t column) const;
    const std::vector<double>& getImpedancesMetaData(std::size_t impedance, std::size_t column) const;
    const std::vector<double>& getPathMetaData(std::size_t path, std::size_t column) const;
    const std::vector<double>& getAsyncPathData(std::size_t path, std::size_t column) const;
    const std::vector<double>& getPotentiostatsMetaData(std::size_t potentiostat, std::size_t column) const;
    const std::vector<double>& getPathDcValues(std::size_t path) const;
    const TrackWave& getPathWaves(std::size_t path) const;
    const std::vector<double>& getFrequencies() const;
    const std::vector<double>& getPeriods() const;
    const std::vector<double>& getTimes() const;
    const std::vector<double>& getWaveIds() const;
    const std::vector<double>& getWaveSizes() const;
    // The wave index of a row: its wave_id rounded (halves away from zero; NaN, infinite or beyond
    // the 64-bit range gives -1, no wave), or the row itself when the dataset has no wave_id column.
    std::int64_t getWaveIdForRow(std::size_t row) const;
    const std::vector<double>& getWaveForRow(std::size_t path, std::size_t row) const;
    // (|impedance|·cos phase, |impedance|·sin phase) per row of impedance i.
    std::vector<std::complex<double>> getImpedances(std::size_t impedance) const;

    // Lookups: first match in list order, -1 when nothing matches.
    static std::int64_t indexOf(const std::vector<ColumnHeader>& columns, const ColumnHeader& column);
    static std::int64_t indexOfDimension(const std::vector<ColumnHeader>& columns, std::string_view dimension);
    static std::int64_t indexOfColumnHeaderInHeaderVector(const ColumnHeader& column,
                                                          const std::vector<ColumnHeader>& columns);
    static std::int64_t indexOfDataHeaderWithUriInHeaderVector(const PathDataHeader& path,
                                                               const std::vector<PathDataHeader>& paths);
    std::int64_t indexOfImpedance(const ImpedanceDataHeader& impedance) const;
    // Throw std::out_of_range when a path header has no columns.
    std::int64_t indexOfPathDimension(std::string_view dimension) const;
    std::int64_t indexOfAsyncPathDimension(std::string_view dimension) const;
    std::int64_t findIndexOfColumInMeta(std::string_view dimension) const;
    std::int64_t findIndexOfColumInImpedance(std::string_view dimension) const;
    std::int64_t findIndexOfColumInPath(std::string_view dimension) const;
    std::int64_t findIndexOfColumInPotentiostat(std::string_view dimension) const;

    // At least as many tables and columns as the header describes, exactly rowCount values in
    // every column, at most rowCount waves per sync path.
    bool hasConsistentShape() const;
    // Adds "wave_id" and "wave_size" meta columns to a dataset whose rows carry one wave each.
    void synthesizeWaveColumns();

    // Views.
    void createHelperObjects();
    const ImpedanceData& getImpedanceData(const std::string& numerator, const std::string& denominator) const;
    const ImpedanceData& getImpedanceData(const std::string& name) const;
    const ImpedanceData& getImpedanceDataByName(const std::string& impedanceName) const;
    const ImpedanceData& getImpedanceData() const;
    const std::map<std::string, PathData>& getPathsData() const { return pathsData; }
    const PathData& getPathData(const std::string& name) const;
    const std::vector<double>& getWaveForRow(const std::string& pathName, std::size_t row) const;
    const std::map<std::string, PotentiostatData>& getPotentiostatsData() const { return potentiostatsData; }
    const PotentiostatData& getPotentiostatData(const std::string& uri) const;
    const PotentiostatData& getPotentiostatData() const;
    std::vector<std::string> getPathsDimensions() const;
    std::vector<std::string> getPotentiostatsIdentifiers() const;
    std::vector<std::string> getImpedancesNames() const;
    std::vector<ImpedanceKey> getImpedancesDimensions() const;

    // Growth. A live-data row: its waves are stored once per wave key.
    void appendDataRow(const LiveDataRowEis& row);
    // All rows of another impedance dataset, its time axis continuing timeOffset after this
    // dataset's last time and its waves numbered behind this dataset's. False (and this dataset
    // unchanged) when the other has no rows, when the two do not fit together, or when either
    // does not have the shape its header describes; an empty receiver takes over an incompatible
    // other as a whole.
    bool append(const EisDataset& other, double timeOffset);

    // The wave key of a live-data row to the index of its stored wave.
    const std::map<std::int64_t, std::int64_t>& getWaveIndexByKey() const { return waveIndexByKey; }

private:
    void copyDataFrom(const EisDataset& other);
    bool addWaveColumns();
    void findCachedColumns();
    const std::vector<double>& metaColumnAt(std::int64_t column) const;
    std::string pathNameForUri(const std::map<std::string, std::string>& names, const std::string& uri) const;
    ImpedanceData makeImpedanceView(std::size_t impedance, const std::map<std::string, std::string>& names) const;
    bool appendDataset(const EisDataset& other, double timeOffset);
    bool fitsForAppend(const EisDataset& other) const;

    LiveDataHeaderEis header;
    std::size_t rowCount = 0;
    Tables impedances;
    Tables paths;
    Tables paths_waves;
    Tables async_paths;
    Tables potentiostats;
    Columns meta;
    std::map<std::int64_t, std::int64_t> waveIndexByKey;
    std::int64_t frequencyColumn = -1;
    std::int64_t periodsColumn = -1;
    std::int64_t timeColumn = -1;
    std::int64_t waveIdColumn = -1;
    std::int64_t waveSizeColumn = -1;
    std::int64_t impedanceModulusColumn = -1;
    std::int64_t phaseColumn = -1;
    std::int64_t pathDcColumn = 0;
    std::map<std::string, PathData> pathsData;
    std::map<std::string, PotentiostatData> potentiostatsData;
    std::map<ImpedanceKey, ImpedanceData> impedancesData;
};
