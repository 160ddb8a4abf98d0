#pragma once
// Python's handles on the views of an impedance dataset (ImpedanceData, PathData,
// PotentiostatData).
//
// A view lives inside its dataset and points into the dataset's tables; every append rebuilds
// the views and frees the old ones. A handle therefore holds the dataset (so it cannot go away)
// and the dataset's append count at the time the handle was made: once the dataset has been
// appended to, using the handle raises RuntimeError instead of reading freed memory. The class
// constants hold no dataset and stay valid for the life of the module.
//
// Everything here runs with the interpreter lock held, which also guards the append counts.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "jobs/dataset/ac/eisdataset.hpp"

namespace vorlan_python {

// How often the bindings have appended to `dataset` (a number that only grows, shared by all
// datasets, so a dataset made later at the same address never matches an older handle).
std::uint64_t appendCount(const EisDataset* dataset);
// Records an append to `dataset`: every handle on its views taken before is stale afterwards.
void noteAppend(const EisDataset* dataset);

template <class View>
class EisViewHandle {
public:
    EisViewHandle(std::shared_ptr<const EisDataset> dataset, std::uint64_t count, const View& target, const char* kind)
        : owner(std::move(dataset)), stamp(count), view(&target), name(kind) {}

    // A handle on one of the class constants.
    EisViewHandle(const View& constant, const char* kind) : stamp(0), view(&constant), name(kind) {}

    const View& get() const {
        if (owner && appendCount(owner.get()) != stamp) {
            throw std::runtime_error(std::string("this ") + name +
                                     " was taken before its dataset was appended to and is no longer valid; get it "
                                     "again from the dataset");
        }
        return *view;
    }

    // A handle on a view inside this one's view (an impedance of a path), tied to the same dataset.
    template <class Inner>
    std::shared_ptr<EisViewHandle<Inner>> inner(const Inner& target, const char* kind) const {
        if (!owner) return std::make_shared<EisViewHandle<Inner>>(target, kind);
        return std::make_shared<EisViewHandle<Inner>>(owner, stamp, target, kind);
    }

private:
    std::shared_ptr<const EisDataset> owner;
    std::uint64_t stamp;
    const View* view;
    const char* name;
};

using ImpedanceHandle = EisViewHandle<EisDataset::ImpedanceData>;
using PathHandle = EisViewHandle<EisDataset::PathData>;
using PotentiostatHandle = EisViewHandle<EisDataset::PotentiostatData>;

}  // namespace vorlan_python
