#pragma once
// Shared objects that the library hands out through a base pointer (a dataset as `DataSet`, an
// imported object as `XmlSerializable`) reach Python as their most derived bound class. Cast from
// the base pointer, the binding library would find that class but copy the base's shared pointer
// into the derived class's holder as it stands, so every method that takes the object by its
// shared pointer would reach it at the base's address: a wrong one for a second base such as
// `XmlSerializable`. Cast from the derived pointer, the holder points at the object itself.

#include <pybind11/pybind11.h>
#include <pybind11/typing.h>

#include <memory>

#include "files/measurement/measurement.hpp"
#include "jobs/dataset/ac/eisdataset.hpp"
#include "jobs/dataset/dataset.hpp"
#include "jobs/dataset/dc/dcdataset.hpp"
#include "xml/vorlan_file_info.hpp"
#include "xml/xml_serializable.hpp"

namespace vorlan_python {

// Signatures name the base class, as they would for the base pointer itself.
template <class Base>
using MostDerived = pybind11::typing::Union<std::shared_ptr<Base>>;

// The first of `Derived` that `object` is an instance of decides; none of them leaves the base.
template <class... Derived, class Base>
MostDerived<Base> castMostDerived(const std::shared_ptr<Base>& object) {
    pybind11::object cast;
    auto tryAs = [&]<class D>() {
        if (cast) return;
        if (std::shared_ptr<D> derived = std::dynamic_pointer_cast<D>(object))
            cast = pybind11::cast(std::move(derived));
    };
    (tryAs.template operator()<Derived>(), ...);
    return MostDerived<Base>(cast ? cast : pybind11::cast(object));
}

inline MostDerived<DataSet> castDataset(const std::shared_ptr<DataSet>& dataset) {
    return castMostDerived<EisDataset, DcDataset>(dataset);
}

inline MostDerived<VXml::XmlSerializable> castXmlObject(const std::shared_ptr<VXml::XmlSerializable>& object) {
    return castMostDerived<EisDataset, DcDataset, VXml::Measurement, VXml::VorlanFileInfo>(object);
}

}  // namespace vorlan_python
