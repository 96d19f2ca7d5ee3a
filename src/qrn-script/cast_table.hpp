#pragma once
// The cast table: role name to its latest definition. Copies are cheap and
// independent: every copy of a table shares the definitions made so far, and
// a definition added to one copy never shows in another. A section keeps a
// copy of the script's table as it was when the section ended, so a script
// with many roles and many sections holds each definition once.

#include "qrn-script/cast_def.hpp"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qrn {

class CastTable {
public:
    // One entry as iteration gives it: the role and its definition.
    struct Entry {
        const std::string& first;
        const CastDef& second;
    };
    class Iterator;

    CastTable() = default;
    CastTable(std::initializer_list<std::pair<const std::string, CastDef>> entries);

    // The definition in force for the role; null when the role has none.
    const CastDef* find(std::string_view role) const;
    bool contains(std::string_view role) const { return find(role) != nullptr; }
    // The definition in force; std::out_of_range when the role has none.
    const CastDef& at(std::string_view role) const;
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // A later definition of the role replaces the one in force.
    void insert_or_assign(const std::string& role, CastDef def);

    // Every role with its definition, in no particular order.
    Iterator begin() const;
    Iterator end() const;

    friend bool operator==(const CastTable& a, const CastTable& b);

private:
    // Every definition made through the tables that share it, in order, and
    // for each role the positions of its definitions, ascending.
    struct History {
        std::vector<CastDef> defs;
        std::unordered_map<std::string, std::vector<std::uint32_t>> by_role;
    };
    using RoleIterator = std::unordered_map<std::string, std::vector<std::uint32_t>>::const_iterator;

    // The definition of a role in force here: the last one before end_.
    const CastDef* in_force(const std::vector<std::uint32_t>& positions) const;

    std::shared_ptr<History> history_;
    std::size_t end_ = 0;  // this table holds the history's first end_ definitions
    std::size_t size_ = 0; // the number of roles among them
};

class CastTable::Iterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using reference = Entry;

    struct Arrow {
        Entry entry;
        const Entry* operator->() const { return &entry; }
    };

    Iterator() = default;
    Entry operator*() const { return {role_->first, *table_->in_force(role_->second)}; }
    Arrow operator->() const { return {**this}; }
    Iterator& operator++()
    {
        ++role_;
        skip_absent();
        return *this;
    }
    Iterator operator++(int)
    {
        Iterator old = *this;
        ++*this;
        return old;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.role_ == b.role_; }

private:
    friend class CastTable;
    Iterator(const CastTable* table, RoleIterator role, RoleIterator end) : table_(table), role_(role), end_(end)
    {
        skip_absent();
    }
    // Roles first defined after this table's end are not in it.
    void skip_absent()
    {
        while (role_ != end_ && table_->in_force(role_->second) == nullptr) ++role_;
    }

    const CastTable* table_ = nullptr;
    RoleIterator role_{};
    RoleIterator end_{};
};

} // namespace qrn
