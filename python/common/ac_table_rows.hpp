#pragma once
// Rows of the impedance tables (frequency points, multisine harmonics) as Python sees them.
//
// Reading a table gives a new list whose items write through to the stored rows. An item is an
// index into the table plus a reference to the Python object that owns the table, so the table
// cannot go away under it. Only the bindings replace a table (assigning the list, or a job's whole
// parameters); before they do, every item still pointing into that table is detached: it keeps a
// copy of the row it showed and stops writing through. An item therefore never reaches a row that
// is gone, and never silently starts showing another row.
//
// Everything here runs with the interpreter lock held, which also guards the registry. The reference
// an item holds is shown to the garbage collector: a handler of a job may refer to an item of that
// job's own table.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/python_references.hpp"

namespace vorlan_python {

class AttachedRow {
public:
    virtual ~AttachedRow() = default;
    // Takes a copy of the row and stops writing through; returns the owner reference it held, for
    // the caller to drop once the registry is no longer walked.
    virtual pybind11::object detach() = 0;
};

// The items that point into each table, by the table's address.
std::unordered_map<const void*, std::vector<AttachedRow*>>& attachedRows();

// Detaches every item that points into `table`; call before the table is replaced.
void detachRows(const void* table);

template <class Entry>
class TableRow final : public AttachedRow, public HoldsPythonObjects {
public:
    // A row of its own, as a Python constructor makes it.
    explicit TableRow(const Entry& entry) : own(entry) {}
    // A row inside `rows`, whose storage belongs to `owner`.
    TableRow(std::vector<Entry>& rows, std::size_t index, pybind11::object owner)
        : table(&rows), position(index), keeper(std::move(owner)) {
        attachedRows()[table].push_back(this);
    }
    TableRow(const TableRow&) = delete;
    TableRow& operator=(const TableRow&) = delete;
    ~TableRow() override { release(); }

    Entry& get() { return table != nullptr ? (*table)[position] : own; }
    const Entry& get() const { return table != nullptr ? (*table)[position] : own; }

    pybind11::object detach() override {
        own = (*table)[position];
        table = nullptr;
        return std::move(keeper);
    }

    int traversePython(visitproc visit, void* arg) const override {
        Py_VISIT(keeper.ptr());
        return 0;
    }
    // Detached first: without the owner's reference, the table may go.
    void clearPython() override {
        if (table == nullptr) return;
        release();
        const pybind11::object dropped = detach();
    }

private:
    void release() {
        if (table == nullptr) return;
        auto& registry = attachedRows();
        auto found = registry.find(table);
        if (found == registry.end()) return;
        auto& items = found->second;
        std::erase(items, static_cast<AttachedRow*>(this));
        if (items.empty()) registry.erase(found);
    }

    Entry own{};
    std::vector<Entry>* table = nullptr;
    std::size_t position = 0;
    pybind11::object keeper;
};

// A sequence of row objects given to a constructor or property: the rows are copied out at once.
template <class Entry>
struct RowList {
    std::vector<Entry> rows;
};

// The items of `rows` as a new list of write-through row objects, kept alive through `owner`.
template <class Entry>
pybind11::list rowItems(std::vector<Entry>& rows, const pybind11::handle& owner) {
    pybind11::list out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        out.append(pybind11::cast(
            std::make_unique<TableRow<Entry>>(rows, i, pybind11::reinterpret_borrow<pybind11::object>(owner))));
    }
    return out;
}

// Replaces the rows of a table; items read from it before are detached first.
template <class Entry>
void replaceRows(std::vector<Entry>& rows, RowList<Entry>&& given) {
    detachRows(&rows);
    rows = std::move(given.rows);
}

}  // namespace vorlan_python

namespace pybind11::detail {

// Any sequence (not str or bytes; with conversion also a set, generator or view) whose items are
// all row objects; None or any other item makes the argument not match.
template <class Entry>
struct type_caster<vorlan_python::RowList<Entry>> {
    using Row = vorlan_python::TableRow<Entry>;
    using Pointers = std::vector<const Row*>;

    PYBIND11_TYPE_CASTER(vorlan_python::RowList<Entry>, io_name("collections.abc.Sequence", "list") + const_name("[") +
                                                            make_caster<Row>::name + const_name("]"));

    bool load(handle src, bool convert) {
        make_caster<Pointers> items;
        if (!items.load(src, convert)) return false;
        const Pointers& pointers = cast_op<const Pointers&>(items);
        value.rows.clear();
        value.rows.reserve(pointers.size());
        for (const Row* row : pointers) {
            if (row == nullptr) return false;
            value.rows.push_back(row->get());
        }
        return true;
    }

    static handle cast(const vorlan_python::RowList<Entry>& src, return_value_policy, handle) {
        list out;
        for (const Entry& entry : src.rows) out.append(pybind11::cast(std::make_unique<Row>(entry)));
        return out.release();
    }
};

}  // namespace pybind11::detail
