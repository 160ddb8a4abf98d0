#pragma once

#include <vector>

#include "jobs/dc/jobs/dc_live_data_message.hpp"
#include "jobs/model/live_data/abstract_live_data_handler.hpp"

// A consumer of a DC job's live data: derive from it and override what you need. A handler object
// is hooked to a job by a live-data handler that forwards each message to operator().
class DcLiveDataHandler : public AbstractLiveDataHandler<DcLiveDataMessage> {
public:
    ~DcLiveDataHandler() override = default;

    void operator()(const DcLiveDataMessage& message) override {
        switch (message.type) {
            case DcLiveDataMessage::HEADER:
                processHeader(message.header);
                break;
            case DcLiveDataMessage::ROWS:
                processDataRows(message.rows);
                break;
            case DcLiveDataMessage::FINISHED:
                processEnd();
                break;
            default:
                break;  // kinds of later protocol versions are not ours to interpret
        }
    }

    virtual void processHeader(LiveDataHeader& /*header*/) {}

    virtual void processDataRows(std::vector<std::vector<double>>& rows) {
        for (auto& row : rows) processDataRow(row);
    }

    virtual void processDataRow(std::vector<double>& /*row*/) {}

    virtual void processEnd() {}
};
